/*
 * Keeps localized texts as (section, key, text) items and finds them by scanning the list. A
 * lookup of a missing key records it with the caller's default. Load empties the list, reads
 * FileName, then merges in the built-in shared texts and sorts. Save refuses to write when that
 * read stopped partway. The built-in texts are one static table that AddDefaults copies into the
 * empty section without replacing texts already present.
 */
#include "model/SYSResources.h"

#include <QFile>

#include <algorithm>

#include "core/Gbk.h"
#include "core/Log.h"
#include "model/PriceMath.h"

namespace corvane {

// Built once on the first call and shared by every caller; entries point at string literals, which
// last for the whole program.
const std::vector<TSYSResources::DefaultText>& TSYSResources::DefaultTexts() {
    // Named texts first, then the messages of server and client error numbers.
    static const std::vector<DefaultText> texts = {
        {u"PRACTICE", u"模拟账户"},
        {u"LIVE", u"真实账户"},
        {u"Bid", u"卖价"},
        {u"Ask", u"买价"},
        {u"Sell", u"卖出"},
        {u"Buy", u"买入"},
        {u"SellES", u"卖出止损"},
        {u"SellEL", u"卖出限价"},
        {u"BuyES", u"买入止损"},
        {u"BuyEL", u"买入限价"},
        {u"MarketBill", u"市价订单"},
        {u"PendingBill", u"委托交易"},
        {u"MarketClose", u"市价平仓"},
        {u"StopLimit", u"止损止盈"},
        {u"Low", u"最低"},
        {u"High", u"最高"},
        {u"Open", u"开"},
        {u"Close", u"收"},
        {u"Date", u"时间"},
        {u"SymbolCloseAll", u"平仓所有开仓"},
        {u"ConfirmSymbolCloseAll2", u"平仓所有开仓%s%s仓位?"},
        {u"ChangePasswordSucc", u"修改密码成功。"},
        {u"ResSigoffSysConfirmMessage", u"你确定退出 %s ?"},
        {u"AccountSimpleInfoShow",
         u"账户 <B>%s</B>  余额 <B>%s</B> 净值 <B>%s</B> 浮动盈亏 <B>%s</B> 可用保证金 <B>%s</B> "
         u"风险率 <B>%s</B>"},
        {u"Pricepanel", u"交易面板-报价交易"},
        {u"MarketCharting", u"行情图表"},
        {u"AccInfo", u"账户信息"},
        {u"RegistCustFailed", u"注册账户失败,请稍后再试."},
        {u"RegistCustSuccess", u"注册账户成功, 登录名: %s  密码: %s"},
        {u"10001", u"未知的错误."},
        {u"10002", u"网络连接无效或操作超时网络连接无效或操作超时"},
        {u"10003", u"对象序列化错误"},
        {u"20002", u"帐号为空，操作失败."},
        {u"20003", u"帐号不存在,操作失败"},
        {u"20004", u"帐号被禁用或过期,登录失败"},
        {u"20005", u"密码错误,登录失败"},
        {u"20006", u"修改密码失败"},
        {u"20007", u"设置账户规则失败。"},
        {u"20100", u"新建账户未知错误."},
        {u"20101", u"客户名称不能为空."},
        {u"20102", u"归属代理不能为空."},
        {u"20103", u"不允许注册模拟账户."},
        {u"20104", u"新建账户重复."},
        {u"30000", u"交易发生未知错误."},
        {u"30001", u"停止交易，操作不能完成."},
        {u"30002", u"未知的交易类型，操作失败."},
        {u"30003", u"未知的错误，交易无法进行."},
        {u"30004", u"订单号为空，操作失败."},
        {u"30005", u"无效的商品品种."},
        {u"30006", u"无效的交易帐号."},
        {u"30007", u"无效的交易数量."},
        {u"30008", u"交易保证金不足，交易失败."},
        {u"30009", u"无效的订单，操作失败."},
        {u"30010", u"无效的订单号，订单已经被平仓."},
        {u"30011", u"无效的订单号，订单已经被取消或生效."},
        {u"30012", u"该订单不能被取消."},
        {u"30013", u"操作被拒绝."},
        {u"30014", u"该订单不能被删除."},
        {u"30030", u"超过交易限制"},
        {u"30051", u"Account Register failed, please check AccountId."},
        {u"40000", u"Stop Trading"},
        {u"40001", u"System error."},
        {u"30015", u"价格已发生改变,操作失败."},
        {u"50001", u"拒绝操作"},
        {u"50002", u"系统拒绝登录"},
        {u"60001", u"价格发生变化,操作失败."},
        {u"60002", u"60002"},
        {u"60003", u"60003"},
        {u"60004", u"60004"},
        {u"60005", u"60005"},
        {u"60006", u"60006"},
        {u"60007", u"60007"},
        {u"60008", u"60008"},
        {u"60009", u"60009"},
    };
    return texts;
}

TResItem* TSYSResources::FindRes(QStringView classId, QStringView resId) const {
    // A linear scan in list order; with duplicate pairs the first item wins.
    for (int i = 0; i < Count(); ++i) {
        TResItem* item = At(i);
        if (SameKey(item->ResID, resId) && SameKey(item->ClassId, classId)) return item;
    }
    return nullptr;
}

QString TSYSResources::GetRes(const QString& classId, const QString& resId, const QString& def) {
    // A found text is returned even when empty; def applies only to missing keys.
    if (const TResItem* item = FindRes(classId, resId)) return item->Resource;
    // Recording the default is what makes a saved file list every text asked for. A later call
    // with another default then gets the first default recorded.
    TResItem* item = AddItem();
    item->ClassId = classId;
    item->ResID = resId;
    item->Resource = def;
    return def;
}

QString TSYSResources::GetResByNo(const QString& classId, int number, const QString& def) {
    return GetRes(classId, QString::number(number), def);
}

void TSYSResources::SetRes(const QString& classId, const QString& resId, bool overwrite,
                           const QString& text) {
    if (TResItem* item = FindRes(classId, resId)) {
        // Without overwrite an existing text, including one read from the file, is kept;
        // AddDefaults relies on this.
        if (overwrite) item->Resource = text;
        return;
    }
    TResItem* item = AddItem();
    item->ClassId = classId;
    item->ResID = resId;
    item->Resource = text;
}

void TSYSResources::SetResByNo(const QString& classId, int number, bool overwrite,
                               const QString& text) {
    // The number becomes a decimal key, e.g. 30008 gives "30008", the form used by the error
    // entries of DefaultTexts.
    SetRes(classId, QString::number(number), overwrite, text);
}

void TSYSResources::AddDefaults() {
    // Every built-in text goes to the empty section, and texts already loaded under the same key
    // are left in place.
    for (const DefaultText& d : DefaultTexts())
        SetRes(QString(), QString::fromUtf16(d.resId), false, QString::fromUtf16(d.text));
}

void TSYSResources::Load() {
    // Clearing first keeps texts of an earlier file out. Resetting the flag makes a missing or
    // unnamed file count as read whole, leaving only the built-in texts.
    Clear();
    loadedWhole_ = true;
    if (!FileName.isEmpty() && QFile::exists(FileName)) {
        QFile file(FileName);
        const bool opened = file.open(QIODevice::ReadOnly);
        // LoadFromStream runs only after a successful open; when it fails, the records it read so
        // far stay in the list.
        if (!opened || !LoadFromStream(file)) {
            // The records before the damage are used; the file itself is never saved over.
            loadedWhole_ = false;
            WriteLogFmt(
                "TSYSResources: language file %s %s after %d texts; it will not be "
                "saved over",
                qPrintable(FileName), opened ? "is damaged" : "cannot be read", Count());
        }
    }
    // Defaults are merged after reading so file texts take precedence, and sorting last puts the
    // added defaults in key order too.
    AddDefaults();
    Sort();
}

bool TSYSResources::Save() {
    // This keeps a partly read file from being replaced by the partial list plus defaults.
    if (!loadedWhole_) {
        WriteLogFmt("TSYSResources: %s not saved: it did not load whole", qPrintable(FileName));
        return false;
    }
    return SaveToFile();
}

void TSYSResources::Sort() {
    // Each key is converted to GBK once per item instead of once per comparison.
    struct Keyed {
        QByteArray classId, resId;
        std::unique_ptr<TCollectionItemEx> item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items_.size());
    // Items are moved out of items_, leaving empty slots that the final loop refills; the count of
    // items_ never changes.
    for (auto& p : items_) {
        const auto* r = static_cast<const TResItem*>(p.get());
        keyed.push_back({ToGbk(r->ClassId), ToGbk(r->ResID), std::move(p)});
    }
    // The sort is stable, so duplicate (section, key) pairs keep their earlier relative order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const int c = a.classId.compare(b.classId); c != 0) return c < 0;
        return a.resId.compare(b.resId) < 0;
    });
    // keyed has exactly items_.size() entries, so every slot emptied above is filled again.
    for (std::size_t i = 0; i < keyed.size(); ++i) items_[i] = std::move(keyed[i].item);
}

int TSYSResources::GetLanguage() const {
    QString name = FileName;
    // Both separators work: "C:\lang\English.txt" gives "English.txt". With no separator,
    // lastIndexOf gives -1 and mid(0) keeps the whole name.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // Simplified is tested first, so a name holding both words gives 1.
    if (name.contains(QLatin1String("Simplified"))) return 1;
    if (name.contains(QLatin1String("English"))) return 0;
    return 2;
}

}  // namespace corvane
