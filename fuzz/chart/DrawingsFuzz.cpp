// Feeds arbitrary bytes, as the drawings file, to the drawing store: read from disk (a file
// that cannot be read is moved aside), written back and read again, which must keep every
// object.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "chart/DrawingStore.h"
#include "fuzz/FuzzFiles.h"

namespace {

corvane::fuzz::TFuzzFolder* g_folder = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = new corvane::fuzz::TFuzzFolder(QStringLiteral("drawings.json"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = g_folder->Write(data, size);
    corvane::TDrawingStore store;
    store.SetFile(g_folder->Path());
    const bool read = store.Load();
    g_folder->ExpectKept(bytes);
    if (read && store.Count() > 0) {
        if (!store.Save()) {
            std::fprintf(stderr, "cannot save the drawings\n");
            std::abort();
        }
        corvane::TDrawingStore again;
        again.SetFile(g_folder->Path());
        if (!again.Load() || again.Count() != store.Count()) {
            std::fprintf(stderr, "the saved drawings read back otherwise: %d of %d\n",
                         again.Count(), store.Count());
            std::abort();
        }
    }
    g_folder->Clear();
    return 0;
}
