// Feeds arbitrary bytes, as an account's workspace file, to the workspace reader: read from
// disk (a refused file is moved aside), written back and read again, which must give the
// same workspace.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzFiles.h"
#include "session/WorkspaceFile.h"

namespace {

const QString kAccount = QStringLiteral("80001001");
corvane::fuzz::TFuzzFolder* g_folder = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = new corvane::fuzz::TFuzzFolder(corvane::TWorkspaceFile::FileName(kAccount));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = g_folder->Write(data, size);
    corvane::TWorkspaceFile workspace;
    QString reason;
    QStringList dropped;
    const bool read = workspace.Load(g_folder->Path(), kAccount, reason, &dropped);
    g_folder->ExpectKept(bytes);
    if (read) {
        // Whatever was read is written so that it reads back the same.
        if (!workspace.Save(g_folder->Path(), reason)) {
            std::fprintf(stderr, "cannot save: %s\n", qPrintable(reason));
            std::abort();
        }
        corvane::TWorkspaceFile again;
        QStringList lost;
        if (!again.Load(g_folder->Path(), kAccount, reason, &lost) || !lost.isEmpty() ||
            !(again == workspace)) {
            std::fprintf(stderr, "the saved workspace reads back otherwise: %s %s\n",
                         qPrintable(reason), qPrintable(lost.join(u';')));
            std::abort();
        }
    }
    g_folder->Clear();
    return 0;
}
