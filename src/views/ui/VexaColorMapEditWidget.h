#pragma once

#include <QObject>
#include <QWidget>

// The colour-map editor of the panels that show values through a colour map. Its Source names the panel that
// asks for a colour-map change, so that the window applies the change to that panel's map alone.
class VexaColorMapEditWidget : public QWidget {
    Q_OBJECT

public:
    enum Source { Visualization, Regression };
    Q_ENUM(Source)

    explicit VexaColorMapEditWidget(Source source, QWidget *parent = nullptr);
    Source source() const { return m_source; }

private:
    Source m_source;
};
