#pragma once
// The price chart control: up to ten panes stacked from the top, pane 0 with the price bars
// and its overlay indicators, every further pane with one indicator. Each pane is painted by
// its own formula engine; the control feeds them the bar series, divides the height, decides
// the visible bars, zooms, scrolls, draws the cross-hair and reports the bar under the mouse.
//
// Panes are painted into cached images; a mouse move only draws the cross-hair over them
// and never runs a formula.

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "chart/ChartDataContainer.h"
#include "core/TickRecord.h"
#include "formula/DrawingModel.h"
#include "formula/PanePainter.h"

class QMenu;
class QAction;

namespace corvane {

class TGS;
class TIndicator;
class TIndicators;
class TDrawingStore;

enum TWeiStyle {
    wsNone,
    wsFS,
    wsVol,
    wsKx,
    wsGS1,
    wsGS2,
    wsGS3,
    wsGS4,
    wsGS5,
    wsGS6,
    wsGS7,
    wsGS8,
    wsGS9,
    wsGS10,
    wsFSize,
    wsKSize,
    wsInfo,
    wsFenJia,
    wsBTab,
    wsBSize,
    wsTab,
};

enum TWeekStyle {
    wsMin1,
    wsMin5,
    wsMin10,
    wsMin15,
    wsMin30,
    wsH1,
    wsH4,
    wsDay,
    wsWeek,
    wsMonth,
    wsFenBi,
    wsWeekNone,
};

enum TKStyple { ksBar = 0, ksAmericia = 1 };

class TGP : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPanes = 10;
    static constexpr int kAxisWidth = 55;
    static constexpr int kTabHeight = 18;
    static constexpr int kMaxSeriesBars = 1501;  // bars a chart hands to its engines

    explicit TGP(QWidget* parent = nullptr);
    ~TGP() override;

    // ---- Data ----

    // Loads a whole series into the price engine; with recompute the view goes to the
    // newest bars (when it was at 0), every visible pane runs its formula and repaints.
    void SetSeries(const QString& name, const double* values, int count, bool recompute);
    // Appends a value to a series or replaces its last one.
    void UpdateSeries(const QString& name, bool append, bool recompute, double value);
    // Empties the chart (bars, programs, names); the indicator list stays.
    void ClearChart();
    // Loads the newest (at most 1501) bars of a container as "date", "time", "open", "high",
    // "low" and "close" and recomputes.
    void SetBars(const TChartDataContainer& bars);
    // Follows a tick that changed (isNew false) or added (true) the last bar. The view moves
    // with a new bar only when it shows the newest bar; beyond kMaxSeriesBars the oldest bar
    // rolls off.
    void UpdateTick(const TTickRecord& tick, bool isNew, const TChartData& bar);

    // Sets the period of every engine; without a name the period's caption is shown.
    void SetPeriodIndex(TWeekStyle period, const QString& name = QString());
    QString PeriodCaption(TWeekStyle period) const;
    TWeekStyle PeriodIndex() const { return period_; }
    static TWeekStyle PeriodOfMinutes(int minutes);
    void SetBarStyle(TKStyple style);
    TKStyple BarStyle() const { return barStyle_; }
    void SetShowCursor(bool on);
    bool ShowCursor() const { return showCursor_; }
    void SetSymbol(const QString& name, const QString& code);
    // Decimals of the product's prices: every price the chart writes uses them.
    void SetDigits(int digits);
    int Digits() const { return digits_; }
    // A line written over the middle of the price pane ("loading"); empty for none.
    void SetStatusText(const QString& text);
    QString StatusText() const { return statusText_; }

    // ---- Commands ----

    bool ZoomIn();
    bool ZoomOut();
    // Adds an indicator by name (only when not listed yet and fewer than four panes show).
    bool AddIndicator(const QString& name, bool rebuild = true);
    // Removes an indicator from the list and rebuilds; false when it was not listed.
    bool RemoveIndicator(const QString& name);
    void RebuildIndicators();
    // The removal list: a modal list of the indicators with a check box each.
    void ShowObjectList();
    // Attaches the indicator library (once) and fills the indicator items of the menu.
    void AttachIndicators(TIndicators* library);
    // Fills the indicator items of the menu again from the library (after indicators were
    // added, removed or renamed).
    void RefreshIndicatorMenus();
    // Starts placing a drawing object of that kind and colour (0: the line colour): the next
    // press in the price pane takes its first point, the drag shows it, the release stores it
    // in time and price coordinates with the product's drawings. Replaces a tool still
    // waiting.
    void StartDrawing(int kind, std::uint32_t colour);
    // Stops placing a drawing object (Esc); nothing is stored.
    void CancelDrawing();
    // Removes every drawing object of the product.
    void DeleteAllDrawings();
    // The drawing objects of every product (shared by the chart windows); without one the
    // chart keeps its own. The store must outlive the chart or be set to null first.
    void SetDrawingStore(TDrawingStore* store);
    TDrawingStore& DrawingStore() const;
    // The product whose drawing objects the chart shows (its symbol, or its name without one).
    QString DrawingSymbol() const;
    // The selected drawing object (an index into the product's list, -1 for none), chosen by
    // a click on it; Delete and the menu remove it.
    int SelectedDrawing() const { return selected_; }
    // Selects the object under a point of the price pane (none when nothing is there); true
    // when one was found.
    bool SelectDrawingAt(const QPoint& at);
    bool DeleteSelectedDrawing();
    // Writes the indicator list, one name a line, to the file (the chart template).
    bool SaveTemplate(const QString& path) const;

    // ---- State ----

    int Scale() const { return scale_; }
    bool SetScale(int pitch);
    int LeftBar() const { return leftBar_; }
    void SetLeftBar(int bar);
    int TechWindows() const { return techWindows_; }
    void SetTechWindows(int count);
    const std::vector<int>& PaneHeights() const { return heights_; }
    // Pane top rows.
    int PaneTop(int pane) const;
    int VisibleCount() const { return visible_; }
    int CurrentPane() const { return currentPane_; }
    const QStringList& IndicatorList() const { return indicators_; }
    TGS& PriceEngine() { return *engines_[0]; }
    TGS& Engine(int pane) { return *engines_[static_cast<std::size_t>(pane)]; }
    // How the price pane and the other panes show their engines (and what they last laid out).
    TPaneView& PriceView() { return views_[0]; }
    TPaneView& View(int pane) { return views_[static_cast<std::size_t>(pane)]; }
    bool TimeSharing() const { return timeSharing_; }
    void SetTimeSharing(bool on);
    QMenu* PopupMenu() const { return menu_; }
    // The pane the pop-up menu was last opened over (-1 for none) and the indicator library.
    int MenuPane() const { return menuPane_; }
    TIndicators* Library() const { return library_; }
    // Drawn over the price pane after each paint, laid out as that paint (trade marks).
    std::function<void(QPainter&, const TPaneLayout&)> PaintOverlay;
    // Drawn after PaintOverlay, the same way (the account's order lines and price alerts).
    std::function<void(QPainter&, const TPaneLayout&)> LinesOverlay;
    // The drawing state (kind 0 when nothing is being placed) and the points taken so far.
    int DrawingKind() const { return drawingKind_; }
    int DrawingPointCount() const { return drawCount_; }
    QPoint DrawingPoint(int index) const;
    // The bar under a column and the price of a row of the price pane, as its last paint laid
    // them out (what a drawing object stores).
    int BarAtX(int x) const;
    double PriceAtY(double y) const;
    // The row of a price in the price pane as its last paint laid it out (NaN before one).
    double YOfPrice(double price) const;
    // The plot rectangle of the price pane as last painted (empty before a paint).
    QRect PricePlotRect() const;
    // The text and size last entered in the text window of this chart.
    QString LastText() const { return lastText_; }
    // Colour of a drawing started with colour 0 (the active-border colour of the desktop).
    std::uint32_t LineColor = 0xB4B4B4;

    // Hit test: the area and the pane (-1 for none).
    TWeiStyle HitTest(const QPoint& at, int& pane) const;

    // Settings of a chart window.
    std::uint32_t Color = 0x000000;      // background, 0x00BBGGRR
    std::uint32_t FillColor = 0xFF0000;  // gradient colour (#0000FF)
    int FillStyle = -1;                  // GradientFill style, -1 none
    bool ShowHint = true;
    bool ShowMenu = true;
    bool ShowTab = false;
    bool ShowBar3d = false;
    QString FormatStr = QStringLiteral("%7.2f");

    // Looks up a user-visible text (section, key, built-in default); the chart window points
    // it at the language file. Without it the built-in texts show.
    std::function<QString(const QString&, const QString&, const QString&)> TextLookup;
    QString Texts(const QString& section, const QString& key, const QString& def) const {
        return TextLookup ? TextLookup(section, key, def) : def;
    }
    // Captions of the menu through TextLookup (section "TGP", key the item's object name),
    // and the drawings' labels ("LevelBase": a retracement's first level).
    void RetranslateMenu();
    // Acts as if a menu item was chosen over a pane (-1 for none): by its object name, or an
    // indicator item by its caption.
    void TriggerMenu(const QString& objectName, int pane);

    // Paints the chart (also what paintEvent shows); with a region, only that part, as long
    // as every pane can come from its cached image.
    void Render(QPainter& painter, const QRegion& region = QRegion());
    // The part of the chart that a cross-hair at that point covers.
    QRegion CursorRegion(const QPoint& at, bool keyboard) const;
    // What mouse moves left to paint since the last paint (and forgets it).
    QRegion TakePendingRegion();
    // Number of formula runs and of pane paints so far (for tests and benchmarks).
    int RunCount() const { return runCount_; }
    int PanePaintCount() const { return panePaintCount_; }
    // Number of panes painted again only where the newest bar changed them.
    int PaneUpdateCount() const { return paneUpdateCount_; }

Q_SIGNALS:
    // The bar under the mouse (or the keyboard cursor) after a paint.
    void OnShowKLineEvent(TGP* sender, const QString& symbol, double open, double high, double low,
                          double close, const QDateTime& time);
    void ONGPDBClick(TGP* sender, int weiStyle);
    void ONMouseWheelUp();
    void ONMouseWheelDown();
    // A drawing object kind was chosen from the menu.
    void DrawingStarted(int kind, std::uint32_t colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void BuildMenu();
    QPoint ClampToPricePlot(const QPoint& at) const;
    void FinishDrawing();
    void DrawPreview(QPainter& painter);
    void DrawSelection(QPainter& painter);
    // The object placed by the gesture so far (anchors of the gesture's points).
    XXLine GestureObject() const;
    // The drawing objects of the product handed to the price engine again.
    void SyncDrawings();
    void OnMenuAction(QAction* action);
    int AvailableHeight() const;
    void ComputeHeights();
    void ResizeHeights(int oldAvailable);
    void ComputeVisibleBars();
    void RollOff(int count);
    static bool Usable(const TIndicator& indicator);
    void RunVisiblePanes();
    void Invalidate();
    void Repaint();
    void EnsurePanes();
    void ConfigureEngines();
    TGS& PaneEngine(int pane);
    TPaneView& PaneView(int pane);
    int PaneCount() const;

    std::array<std::unique_ptr<TGS>, kMaxPanes> engines_;
    std::array<std::unique_ptr<TGS>, 2> timeEngines_;
    std::array<TPaneView, kMaxPanes> views_;
    std::array<TPaneView, 2> timeViews_;
    struct PaneCache {
        QImage image;
        TPaneLayout layout;
        bool valid = false;
        bool changed = false;  // the bars changed since the image was painted
    };
    // The part of the chart a change of the newest bar will paint again.
    QRegion TickRegion() const;
    void RunPendingFormulas();
    // Paints the image of a pane (top row y, w x h) again where it is missing or its bars
    // changed; returns what changed, in chart coordinates.
    QRegion RefreshPaneImage(int pane, int y, int w, int h);
    // The cross-hair over a pane; with a region, only inside it.
    void DrawPaneCursor(QPainter& painter, int pane, int y, int w, int h, const QRegion& region);
    // Sets the cursor's bar of the price pane and reports the bar under the mouse.
    void ReportCursorBar();
    std::array<PaneCache, kMaxPanes> cache_;

    int scale_ = 5;
    int leftBar_ = 0;
    int prevLeftBar_ = 0, prevScale_ = 0, prevWidth_ = 0;
    int visible_ = 0;
    int techWindows_ = 3;
    std::vector<int> heights_;
    int heightsFor_ = 0;  // the available height the heights were made for
    int currentPane_ = 0;
    int hitPane_ = -1;
    TWeiStyle weiStyle_ = wsNone;
    int menuPane_ = -1;
    QPoint press_{-1, -1};
    QPoint cursor_{-1, -1};
    bool keyboardCursor_ = false;
    int keyBar_ = 0;
    int dragBorder_ = -1;
    QStringList indicators_;
    TIndicators* library_ = nullptr;
    TWeekStyle period_ = wsDay;
    QString periodName_;
    TKStyple barStyle_ = ksBar;
    bool showCursor_ = false;
    bool timeSharing_ = false;
    int digits_ = 2;
    QString statusText_;
    bool followNewest_ = true;  // whether the next recompute shows the newest bars
    int wheelRest_ = 0;         // wheel turn not yet worth a step (eighths of a degree)
    QString symbolName_, symbolCode_;
    TTickRecord lastTick_{};
    int drawingKind_ = 0;
    std::uint32_t drawingColour_ = 0;
    int drawCount_ = 0;             // points taken: 0, or 1 while dragging
    std::array<int, 3> drawX_{};    // screen points of the gesture (x as integer,
    std::array<float, 3> drawY_{};  // y as a 32-bit float)
    QString lastText_;
    int lastTextSize_ = 0;
    std::unique_ptr<TDrawingStore> ownStore_;
    QPointer<TDrawingStore> store_;  // null: ownStore_
    QMetaObject::Connection storeChanged_;
    int selected_ = -1;
    QMenu* menu_ = nullptr;
    QMenu* commonMenu_ = nullptr;
    std::vector<std::pair<QString, QMenu*>> categoryMenus_;
    QRegion pending_;
    int runCount_ = 0;
    int panePaintCount_ = 0;
    int paneUpdateCount_ = 0;
    bool runPending_ = false;  // the panes' formulas run at the next paint
    int barsAtPaint_ = -1;     // bars of the price engine at the last paint
};

}  // namespace corvane
