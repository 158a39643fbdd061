#pragma once

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QPolygonF>
#include <QVector>
#include <QWidget>

class QAction;
class QColorDialog;
class QMenu;
class VexaColorMap;

// The colour bar with draggable stop handles. Its Source names the panel that asks for a colour-map change, so
// that the window applies the change to that panel's map alone. Requests it cannot serve itself (new, remove,
// duplicate, edit, copy, paste, save a map) are raised as signals.
class VexaColorMapEditWidget : public QWidget {
    Q_OBJECT

public:
    enum Source { SourceVisualization = 1, SourceRegression = 2 };
    Q_ENUM(Source)

    // Positions live on a grid of thousandths; one more than the grid is the largest number of stops.
    static constexpr int Resolution = 1000;

    explicit VexaColorMapEditWidget(Source source, QWidget *parent = nullptr);
    explicit VexaColorMapEditWidget(QWidget *parent = nullptr);
    ~VexaColorMapEditWidget() override;

    Source source() const { return m_source; }
    VexaColorMap *colorMap() const { return m_map; }
    int currentIndex() const { return m_currentIndex; }
    double currentPosition() const;
    QColor currentColor() const;
    int stopCount() const;
    int replaceIndex() const { return m_replaceIndex; }
    bool inDialog() const { return m_inDialog; }
    // The position under a widget x, on the thousandths grid.
    double positionAt(double x) const;
    // The x of a stop position on the bar.
    double xOf(double position) const;

    static bool samePosition(double a, double b);
    static bool stopColorDialogOpen();

    QMenu *contextMenu() const { return m_menu; }
    QMenu *boxMenu() const { return m_boxMenu; }

signals:
    void currentStopIndexChanged(int currentIndex);
    void currentStopPositionChanged(double currentPosition);
    void currentStopColorChanged(QColor currentColor);
    void replaceIndexChanged(int replaceIndex);
    void stopCountChanged(int count);
    void currentColorMapChanged();
    void addRequested();
    void removeRequested();
    void duplicateRequested();
    void editRequested();
    void copyRequested();
    void pasteRequested();
    void saveRequested();
    void colorEditDialogOpened();
    void colorEditDialogClosed();

public slots:
    void setCurrentIndex(int newIndex);
    void setCurrentPosition(double newPosition);
    void setCurrentColor(QColor newColor);
    void setCurrentIndexDirectly(int newIndex);
    void setReplaceIndex(int newIndex);
    void setColorMap(VexaColorMap *colorMap);
    void addStop(double position, QColor color);
    void addStop(double position);
    void addStop();
    void removeStop();
    void editStopColor();
    void flipStops();
    void setDialogVisible(bool dialogVisible);
    void showContextMenu(QPointF position);
    void showBoxContextMenu(QPointF position, int box);
    void setYOffset(int yOffset);
    void setRange(int first, int last);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void buildMenus();
    void enableEntries(int stopIndex, bool boxMenu);
    int stopAt(const QPointF &point) const;
    double freePosition(int exclude, double reference, double requested);
    int indexOfPosition(double position) const;
    void moveCurrentStop(double requested);
    QPolygonF handle(double position, bool current) const;
    bool isInner(int index) const;

    Source m_source;
    VexaColorMap *m_map = nullptr;
    int m_first = -1;
    int m_last = -1;
    int m_currentIndex = 0;
    int m_replaceIndex = -1;
    QColor m_savedColor;
    QVector<QPolygonF> m_handles;
    bool m_dragging = false;
    bool m_copyMade = false;
    bool m_ctrlAtPress = false;
    bool m_dialogVisible = false;
    bool m_inDialog = false;
    double m_nudge = 0.0;
    int m_yOffset = 0;
    double m_menuX = 0.0;
    QVector<QMetaObject::Connection> m_connections;

    QMenu *m_menu = nullptr;
    QMenu *m_boxMenu = nullptr;
    QAction *m_editColorAction = nullptr;
    QAction *m_addStopAction = nullptr;
    QAction *m_removeStopAction = nullptr;
    QAction *m_selectNextAction = nullptr;
    QAction *m_selectPreviousAction = nullptr;
    QVector<QAction *> m_mapActions;
    int m_boxStop = -1;

    // Only one stop colour dialog may be open in the whole program; every bar looks at the same one.
    static QPointer<QColorDialog> s_colorDialog;
    static VexaColorMapEditWidget *s_colorDialogOwner;
};
