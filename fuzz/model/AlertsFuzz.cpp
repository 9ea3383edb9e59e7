// Feeds arbitrary bytes, as an account's price alert file, to the alert list: read from disk
// (a file that cannot be read is moved aside), written back and read again, which must keep
// every alert; then a tick is checked against the alerts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzFiles.h"
#include "model/PriceAlerts.h"

namespace {

corvane::fuzz::TFuzzFolder* g_folder = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = new corvane::fuzz::TFuzzFolder(
        corvane::TPriceAlerts::FileNameOf(QStringLiteral("80001001")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = g_folder->Write(data, size);
    corvane::TPriceAlerts alerts;
    alerts.SetFile(g_folder->Path());
    const bool read = alerts.Load();
    g_folder->ExpectKept(bytes);
    if (read) {
        if (!alerts.Save()) {
            std::fprintf(stderr, "cannot save the alerts\n");
            std::abort();
        }
        corvane::TPriceAlerts again;
        again.SetFile(g_folder->Path());
        if (!again.Load() || again.Items().size() != alerts.Items().size()) {
            std::fprintf(stderr, "the saved alerts read back otherwise\n");
            std::abort();
        }
        // A new alert gets a key of its own, also after the keys of the file.
        corvane::TPriceAlert extra;
        extra.Symbol = QStringLiteral("EURUSD");
        extra.Price = 1.1;
        const QString id = again.Add(extra);
        if (!id.isEmpty()) {
            int same = 0;
            for (const corvane::TPriceAlert& a : again.Items()) same += a.Id == id;
            if (same != 1) {
                std::fprintf(stderr, "a new alert shares the key %s\n", qPrintable(id));
                std::abort();
            }
        }
        for (const corvane::TPriceAlert& a : alerts.Items())
            (void)alerts.CheckTick(a.Symbol, a.Price, a.Price, 1800000000);
    }
    g_folder->Clear();
    return 0;
}
