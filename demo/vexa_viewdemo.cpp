// Opens an ENVI cube (vexa_viewdemo path/to/scan.hdr) and shows one band in the image view with an editable
// label layer of three classes over the spectral plot. Painting updates the class envelopes, the cursor shows
// its spectrum, the plot's band line, the arrow keys and Shift+wheel change the band, Ctrl+wheel zooms.
// With --grab file.png after the header path it saves a picture of the window and quits, for a look without a
// display.

#include "images/VexaImageENVI.h"
#include "images/VexaSpectralCube.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Joins the cube, the image view and the plot, which share the current band and the painted
// labels. Band changes from either widget end in showBand, which redraws the view and moves the
// plot's marker. A finished stroke leads to updateClassStats, which fetches the labels from the
// view and hands the plot new spectra. main must fill in the three pointers before it connects the
// signals, since the handlers use them unchecked. They own nothing: a unique_ptr in main holds the
// cube, and Qt's parent widgets hold the view and the plot.
struct Demo {
    VexaSpectralCube *cube = nullptr;
    VexaImageWidget *view = nullptr;
    VexaSpectralPlot *plot = nullptr;
    QStringList classNames{"background", "class 1", "class 2"};
    QVector<QColor> classColors{QColor(0, 0, 0, 0), QColor(230, 60, 60, 170), QColor(60, 200, 90, 170)};
    int band = 0;

    QImage bandPicture(int b) const
    {
        float low = 0, high = 1;
        cube->bandDisplayRange(b, 0.01f, 0.99f, &low, &high);
        QImage image = cube->bandImage(b, low, high);
        // A picture without a colour table gets a grey ramp in which index i shows as brightness
        // i, from 0 for black to 255 for white.
        if (image.colorCount() == 0) {
            QVector<QRgb> grey;
            for (int i = 0; i < 256; ++i)
                grey.append(qRgb(i, i, i));
            image.setColorTable(grey);
        }
        // RGB32 carries the colours in the pixels, so the picture no longer depends on a colour
        // table.
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // Cuts b to the cube's range first: with 100 bands, a request for 120 shows band 99. The clamp
    // needs at least one band, which main checks before it sets up a Demo.
    void showBand(int b)
    {
        band = std::clamp(b, 0, cube->bands - 1);
        // The view takes picture and labels in one call, so the current labels are fetched and
        // handed back with the new picture. Otherwise a band change would lose what has been
        // painted.
        const QImage labels = view->labelImage();
        view->setImageAndLabels(bandPicture(band), labels, classNames, view->currentClass, true);
        plot->setCurrentBand(band);
    }

    // Mean, min and max spectra of the labelled pixels of each class.
    void updateClassStats()
    {
        // The loop below reads one byte per pixel as the class number, so this must keep the
        // Indexed8 layout that main creates.
        const QImage labels = view->labelImage();
        const int n = cube->bands;
        QVector<double> spectrum(n);
        // Class 0 is the background and gets no envelope. Each other class takes its own pass over
        // the label image.
        for (int c = 1; c < classNames.size(); ++c) {
            // The extremes start at the opposite ends of the double range, so the first counted
            // pixel replaces both.
            QVector<double> mean(n, 0.0), low(n, std::numeric_limits<double>::max()),
                high(n, std::numeric_limits<double>::lowest());
            int count = 0;
            for (int y = 0; y < labels.height(); ++y) {
                const uchar *row = labels.constScanLine(y);
                for (int x = 0; x < labels.width(); ++x) {
                    // The label is tested first, so the cube is asked only for pixels of this
                    // class. A pixel whose spectrum cannot be had is left out of the count as well
                    // as of the sums.
                    if (row[x] != c || !cube->spectrum(x, y, spectrum))
                        continue;
                    ++count;
                    for (int i = 0; i < n; ++i) {
                        mean[i] += spectrum[i];
                        low[i] = std::min(low[i], spectrum[i]);
                        high[i] = std::max(high[i], spectrum[i]);
                    }
                }
            }
            // With no pixel, the mean would be divided by zero and low and high would still hold
            // their start values, so the plot gets null pointers for the class.
            if (count == 0) {
                plot->updateClassStats(classNames[c], classColors[c], nullptr, nullptr, nullptr);
                continue;
            }
            for (double &m : mean)
                m /= count;
            plot->updateClassStats(classNames[c], classColors[c].darker(100), &mean, &low, &high);
        }
    }
};

} // namespace

// Returns 2 without a path and 1 when the cube cannot be opened, otherwise the exit code of the
// event loop.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        QMessageBox::information(nullptr, QStringLiteral("vexa_viewdemo"),
                                 QStringLiteral("Usage: vexa_viewdemo path/to/scan.hdr"));
        return 2;
    }
    const QFileInfo header(QString::fromLocal8Bit(argv[1]));
    const QString dir = header.absolutePath();
    // completeBaseName cuts only the last suffix, so scan.v2.hdr gives scan.v2.
    VexaImageENVI image(header.completeBaseName());
    QObject::connect(&image, &VexaImage::displayMessage, [](const QString &m) { qWarning("%s", qPrintable(m)); });
    // Declared before the window and the demo, so the cube outlives the widgets and handlers that
    // use it.
    std::unique_ptr<VexaSpectralCube> cube;
    if (image.loadMetaData(dir) == 0)
        cube.reset(image.loadCube(dir));
    // A cube without bands is refused too, because the band clamps need an upper limit of at least
    // 0.
    if (!cube || cube->bands < 1) {
        QMessageBox::warning(nullptr, QStringLiteral("vexa_viewdemo"),
                             QStringLiteral("Cannot open the cube %1").arg(header.filePath()));
        return 1;
    }

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *classes = new QComboBox;
    auto *splitter = new QSplitter(Qt::Vertical);
    auto *area = new QScrollArea;
    Demo demo;
    demo.cube = cube.get();
    demo.view = new VexaImageWidget(area, nullptr);
    area->setWidget(demo.view);
    demo.plot = new VexaSpectralPlot;
    splitter->addWidget(area);
    splitter->addWidget(demo.plot);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(classes);
    layout->addWidget(splitter);
    // The background is left out, so entry 0 of the box is class 1 and the handler below adds 1.
    // Class 1 is selected directly with the first picture, as the box is filled before its signal
    // is connected.
    classes->addItems(demo.classNames.mid(1));

    QVector<double> wavelengths;
    // A longer list is cut to the band count; a missing or shorter one is replaced by band
    // numbers. Either way the plot gets one position per band.
    if (image.wavelengths && image.wavelengths->size() >= cube->bands)
        wavelengths = image.wavelengths->mid(0, cube->bands);
    else
        for (int i = 0; i < cube->bands; ++i)
            wavelengths.append(i);
    QObject::connect(demo.plot, &VexaSpectralPlot::currentBandChanged, [&](int b) { demo.showBand(b); });
    demo.plot->setBandInfo(cube->bands, &wavelengths);
    QVector<bool> all(cube->bands, true);
    demo.plot->setBandSelection(&all);

    QImage labels(cube->width, cube->lines, QImage::Format_Indexed8);
    // QImage leaves new pixels uninitialized, so they are all set to the background here.
    labels.fill(0);
    QVector<QRgb> table;
    // The table is indexed by class: entries 0 to 2 take the class colours, the background being
    // fully transparent, and 3 to 255 are filled up with greys.
    for (const QColor &c : qAsConst(demo.classColors))
        table.append(c.rgba());
    for (int i = table.size(); i < 256; ++i)
        table.append(qRgb(i, i, i));
    labels.setColorTable(table);
    demo.view->setImageAndLabels(demo.bandPicture(demo.band), labels, demo.classNames, 1, true);
    // Small scans are shown enlarged; the plot's range follows the cube's values rather than the reflectance default.
    demo.view->setScale(std::max(1.0, std::floor(600.0 / std::max(cube->width, cube->lines))));
    float low = 0, high = 1;
    cube->bandDisplayRange(demo.band, 0.0f, 1.0f, &low, &high);
    demo.plot->setStyle(app.palette().color(QPalette::Base).lightness() < 128);
    demo.plot->setMinDisplayValue(0.0);
    // Leaves a tenth of headroom, so 4000 gives 4400. If nothing lies above 0, the fallback of 1.0
    // keeps the maximum above the minimum.
    demo.plot->setMaxDisplayValue(high > 0 ? high * 1.1 : 1.0);

    QObject::connect(classes, QOverload<int>::of(&QComboBox::currentIndexChanged),
                     [&](int i) { demo.view->selectClass(i + 1); });
    // The spectrum is written straight into the plot's own buffer, and the plot is told only when
    // the cube could deliver one.
    QObject::connect(demo.view, &VexaImageWidget::positionChanged, [&](int col, int row, int, QString) {
        if (cube->spectrum(col, row, *demo.plot->currentSpectrum))
            demo.plot->updateCurrentSpectrum();
    });
    // Emitting the plot's signal sends view requests down the same path as a band chosen in the
    // plot, ending in showBand.
    QObject::connect(demo.view, &VexaImageWidget::bandUpdateRequested,
                     [&](int n) { emit demo.plot->currentBandChanged(std::clamp(demo.band + n, 0, cube->bands - 1)); });
    QObject::connect(demo.view, &VexaImageWidget::labelStrokeFinished, [&](QString) { demo.updateClassStats(); });

    window.resize(900, 800);
    window.setWindowTitle(QStringLiteral("vexa_viewdemo - %1").arg(header.fileName()));
    window.show();
    if (argc >= 4 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--grab")) {
        const QString target = QString::fromLocal8Bit(argv[3]);
        // The delay lets the event loop show the window first. target is copied because its block
        // has ended when the timer fires; main's other locals live until exec returns.
        QTimer::singleShot(200, &window, [&, target]() {
            // A short stroke of class 1 so that the picture shows labels and an envelope.
            QVector<double> spectrum(cube->bands);
            // This is a copy for painting: it has to be set back into the view, and the envelopes
            // are then updated by a direct call.
            QImage labels = demo.view->labelImage();
            for (int y = labels.height() / 4; y < labels.height() / 2; ++y)
                for (int x = labels.width() / 4; x < labels.width() / 2; ++x)
                    labels.setPixel(x, y, 1);
            demo.view->setLabelImage(labels);
            demo.updateClassStats();
            if (cube->spectrum(cube->width / 2, cube->lines / 2, *demo.plot->currentSpectrum))
                demo.plot->updateCurrentSpectrum();
            const bool saved = window.grab().save(target);
            app.exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
