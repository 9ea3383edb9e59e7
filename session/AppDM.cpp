#include "session/AppDM.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "core/Log.h"
#include "core/UserFiles.h"
#include "model/CompParams.h"
#include "model/CustBillSumms.h"
#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Mails.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "net/SoftDistribution.h"
#include "net/TickContainer.h"
#include "net/TickRecorder.h"
#include "session/ClientTrading.h"
#include "session/TrailingStops.h"

namespace corvane {

namespace {

const QString kDistributionFile = QStringLiteral("Distribution.dst");
const QString kUpdaterFile = QStringLiteral("cvntum.exe");
const QString kUpdaterNewFile = QStringLiteral("cvntum.new");
const QString kDefaultLanguage = QStringLiteral("Simplified");

// Sleeps for a while without running events: the updater is installed once, at creation,
// before any window exists, so nothing waits for events meanwhile.
void Pause(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The language name names a file of the program folder; anything that would lead elsewhere
// (a path) falls back to the default language.
QString LanguageFileName(const QString& language) {
    const bool plainName = !language.isEmpty() && !language.contains(QLatin1Char('/')) &&
                           !language.contains(QLatin1Char('\\')) &&
                           language != QStringLiteral(".") && language != QStringLiteral("..");
    return ReadableFilePath(TUserFileKind::Settings,
                            (plainName ? language : kDefaultLanguage) + QStringLiteral(".lng"));
}

// ---- The running updater ----

// The program file of a process: its executable, or for a program run by an interpreter or
// loader, its first argument when that is an absolute path.
QStringList ProgramFilesOf(const QString& procEntry) {
    QStringList files;
    QString exe = QFile::symLinkTarget(procEntry + QStringLiteral("/exe"));
    exe.remove(QStringLiteral(" (deleted)"));
    if (!exe.isEmpty()) files << exe;
    QFile cmdline(procEntry + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray args = cmdline.read(4096);
        const QString first = QString::fromLocal8Bit(args.left(args.indexOf('\0')));
        if (QFileInfo(first).isAbsolute()) files << first;
    }
    return files;
}

// A process of this user whose program file is the updater of this installation: named like
// it (ignoring case) and lying in the program folder. Processes of other users and programs of
// the same name elsewhere are never touched.
qint64 FindUpdaterProcess(const QString& updaterPath) {
    const QFileInfo updater(updaterPath);
    const QString folder = QFileInfo(updater.absolutePath()).canonicalFilePath();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid <= 0 || pid == ::getpid()) continue;
        const QString path = proc.filePath(entry);
        if (QFileInfo(path).ownerId() != ::getuid()) continue;
        for (const QString& file : ProgramFilesOf(path)) {
            const QFileInfo info(file);
            if (info.fileName().compare(updater.fileName(), Qt::CaseInsensitive) == 0 &&
                QFileInfo(info.absolutePath()).canonicalFilePath() == folder)
                return pid;
        }
    }
    return 0;
}

bool ProcessGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    // "pid (name) S ...": a zombie has ended, only its parent has not collected it yet.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// Waits, without running events, until the process ends or the time is up; kills it when it
// did not end. A process handle (pidfd) wakes the wait the moment the process ends (it turns
// readable) and keeps the kill from reaching a process that took over a reused number; without
// one the process is looked at every 20 ms.
void EndUpdaterProcess(qint64 pid, int waitMs) {
    using Clock = std::chrono::steady_clock;
    constexpr int kLookEveryMs = 20;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (!ProcessGone(pid)) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (fd >= 0) {
            pollfd handle{fd, POLLIN, 0};
            const int ready = ::poll(&handle, 1, static_cast<int>(left));
            if (ready > 0) break;  // the process ended
            if (ready == 0 || errno == EINTR) continue;
        }
        // Without a handle, or when poll itself failed.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<long long>(left, kLookEveryMs)));
    }
    if (!ProcessGone(pid)) {
        if (fd >= 0)
            ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
        else
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    if (fd >= 0) ::close(fd);
}

// Only a regular file of this user that nobody else may change is installed as the updater.
bool TrustedUpdateFile(const QString& file) {
    const QFileInfo info(file);
    if (info.isSymLink() || !info.isFile()) return false;
    if (info.ownerId() != ::getuid()) return false;
    const QFile::Permissions others = QFile::WriteGroup | QFile::WriteOther;
    return (info.permissions() & others) == 0;
}

}  // namespace

// ---- Creation and destruction ----

std::unique_ptr<TAppDM> TAppDM::Create(QString* error, bool debugMode) {
    const QString file = ReadableFilePath(TUserFileKind::Settings, kDistributionFile);
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open file \"%1\". %2").arg(file, probe.errorString());
        return nullptr;
    }
    probe.close();
    auto distribution = std::make_unique<TSoftDistribution>();
    // A record that does not decode completely is logged and leaves later fields empty; only
    // a file that cannot be read stops the program.
    distribution->LoadFromFile(file);
    return std::make_unique<TAppDM>(std::move(distribution), debugMode);
}

TAppDM::TAppDM(std::unique_ptr<TSoftDistribution> distribution, bool debugMode)
    : DebugMode(debugMode), distribution_(std::move(distribution)) {
    if (!distribution_) distribution_ = std::make_unique<TSoftDistribution>();
    InstallUpdater();

    config_ = std::make_unique<TClientConfig>();
    resources_ = std::make_unique<TSYSResources>();
    resources_->AddDefaults();
    customer_ = std::make_unique<TCustomerItem>();
    sysParams_ = std::make_unique<TSYSParams>();
    rootCompany_ = std::make_unique<TCompanyItem>();
    company_ = std::make_unique<TCompanyItem>();
    compParams_ = std::make_unique<TCompParams>();
    products_ = std::make_unique<TProducts>();
    positions_ = std::make_unique<TCustBills>(false);
    positions_->Products = products_.get();
    positions_->SYSParams = sysParams_.get();
    pendingOrders_ = std::make_unique<TCustBills>(true);
    pendingOrders_->Products = products_.get();
    pendingOrders_->SYSParams = sysParams_.get();
    summs_ = std::make_unique<TCustBillSumms>();
    summs_->Products = products_.get();
    summs_->Positions = positions_.get();
    historys_ = std::make_unique<TCustHistorys>();
    mails_ = std::make_unique<TMails>();
    ticks_ = std::make_unique<TTickContainer>();
    customer_->Positions = positions_.get();
    customer_->PendingOrders = pendingOrders_.get();

    trading_ = std::make_unique<TClientTrading>();
    trading_->Config = config_.get();
    trading_->CompParams = compParams_.get();
    trading_->Products = products_.get();
    trading_->Company = company_.get();
    trading_->Customer = customer_.get();
    trading_->SYSParams = sysParams_.get();
    trading_->SYSResources = resources_.get();
    trading_->Ticks = ticks_.get();
    trading_->Positions = positions_.get();
    trading_->PendingOrders = pendingOrders_.get();
    trading_->Summs = summs_.get();
    trading_->Historys = historys_.get();
    trading_->Mails = mails_.get();
    trading_->RequestTimeout = kRequestTimeout;
    trailing_ = std::make_unique<TTrailingStops>(*trading_, *positions_, *products_, *ticks_);

    ApplyServerSettings();
}

TAppDM::~TAppDM() {
    // In design mode the texts go back to their file, with every key asked for in this run.
    // An installed copy saves the user's own copy, never the shipped one.
    if (DesignMode) {
        if (!RunsFromOwnFolder())
            resources_->FileName =
                UserFilePath(TUserFileKind::Settings, QFileInfo(resources_->FileName).fileName());
        resources_->Save();
    }
    // The recorder first: its writer thread may be posting a limit report to the data module
    // right now, and its queue is written out before it ends. Stopped and joined here, it
    // posts nothing to a channel or module that is gone.
    trailing_.reset();
    recorderFeed_.reset();
    recorder_.reset();
    trading_->Ticks = nullptr;
    ticks_.reset();  // stops the quote stream
    distribution_.reset();
    trading_.reset();
    config_.reset();
}

// ---- Start ----

void TAppDM::ApplyServerSettings() {
    config_->Load(DebugMode);
    if (!DebugMode) {
        config_->CVN_Host = distribution_->TradeHost;
        config_->Trade_Port = distribution_->TradePort;
        config_->Tick_Port = distribution_->TickPort;
        config_->TickCenter_Host = distribution_->DataHost;
        config_->TickCenter_Port = distribution_->DataPort;
    }
    resources_->FileName = LanguageFileName(config_->SYSResourceFile);
    resources_->Load();
    const QString debugConfig = TClientConfig::DebugConfigFile();
    if (QFile::exists(debugConfig))
        DesignMode =
            ReadIniBool(debugConfig, QStringLiteral("Client"), QStringLiteral("Debug"), false);
}

void TAppDM::InstallUpdater() {
    // An installed copy is updated by its package; its folders are not the user's to change.
    if (!RunsFromOwnFolder()) return;
    const QString newFile = JoinPath({ProgramFolder(), kUpdaterNewFile});
    const QString exeFile = JoinPath({ProgramFolder(), kUpdaterFile});
    if (!QFileInfo::exists(newFile)) return;
    if (!TrustedUpdateFile(newFile)) {
        WriteLog(QStringLiteral("InstallUpdater: %1 is not a private regular file, not installed")
                     .arg(kUpdaterNewFile));
        return;
    }
    const QFileInfo exeInfo(exeFile);
    if (exeInfo.exists() || exeInfo.isSymLink()) {
        if (const qint64 pid = FindUpdaterProcess(exeFile)) EndUpdaterProcess(pid, UpdaterEndWait);
        Pause(UpdaterSettleWait);
        QFile::remove(exeFile);
        Pause(UpdaterSettleWait);
    }
    // Written beside the target and renamed over it, so a half-copied updater never exists.
    QFile source(newFile);
    if (!source.open(QIODevice::ReadOnly)) return;
    QSaveFile target(exeFile);
    if (!target.open(QIODevice::WriteOnly)) return;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return;
        }
    }
    if (!target.commit()) return;
    QFile::setPermissions(exeFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::ExeOther);
}

void TAppDM::StartTickStream(bool on) {
    if (!on) {
        ticks_->SetActive(false);
        return;
    }
    ticks_->Host = config_->CVN_Host;
    ticks_->Port = config_->Tick_Port;
    ticks_->Proxy = config_->Proxy;
    ticks_->SetActive(true);
    if (config_->RecordTicks && !recorder_) {
        // The report of a full day goes through the data module itself, which outlives the
        // recorder.
        recorder_ = std::make_unique<TTickRecorder>(
            TickRecordingsFolder(), qint64(config_->RecordLimitMB) * 1024 * 1024, this);
        recorder_->OnLimitReached = [this](const QString& file) { Q_EMIT OnRecordingLimit(file); };
        // The feed comes after the observers registered so far; the time is the arrival's.
        recorderFeed_ = ticks_->Subscribe([this](const TTickRecord& tick) {
            recorder_->Record(tick, QDateTime::currentMSecsSinceEpoch());
        });
        WriteLogFmt("TAppDM: recording ticks to %s", qPrintable(TickRecordingsFolder()));
    }
}

void TAppDM::RegisterTickObservers() {
    ticks_->AddObserver(products_.get());
    if (!accountFeed_)
        accountFeed_ = ticks_->Subscribe([this](const TTickRecord& tick) { RevalueAccount(tick); });
    ticks_->AddObserver(summs_.get());
}

// The bills of the tick's product follow its price; the account is recomputed once, and only
// when a bill's figures moved.
void TAppDM::RevalueAccount(const TTickRecord& tick) {
    bool positions = false, pending = false;
    positions_->UpdateTick(tick, positions);
    pendingOrders_->UpdateTick(tick, pending);
    if (!positions && !pending) return;
    customer_->RecalcAccount(customer_->PendUsesMargin);
    Q_EMIT OnAccountRevalued(tick);
}

void TAppDM::RequestAccountRefresh() {
    if (!customer_->CustId.isEmpty()) trading_->RequestAccountRefresh(customer_->CustId);
}

}  // namespace corvane
