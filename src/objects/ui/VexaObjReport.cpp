/*
 * Measures the objects or regions of the chosen images and writes the values as a workbook or as
 * XML. The run checks the set-up first, resolves the names in the representations, asks for a path
 * and then drives one ReportOutput from open to finish. For an image it gets the decision picture
 * and the cube, segments, lists the objects and builds the pixel mask that the measures read.
 * Mask, perimeter and value buffer are shared by all objects, so the order in which they are
 * refreshed and cleared matters. A failure is displayed and ends the run before finish is reached.
 */
#include "objects/ui/VexaObjReport.h"

#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaObjMeasures.h"
#include "objects/VexaObjRepItem.h"
#include "objects/VexaObjectRecord.h"
#include "objects/VexaSegmenter.h"
#include "platform/VexaSaveFile.h"
#include "platform/VexaVersion.h"
#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"
#include "project/VexaProject.h"
#include "views/VexaVisAlg.h"
#include "views/VexaVisImage.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamWriter>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Declared as the default namespace in open and given with each element, so the tags come out
// without a prefix.
const QString xmlNamespace = QStringLiteral("urn:vexa:object-representation:1");

// The text is inserted as markup, so names and outside messages have to be escaped by the caller.
QString red(const QString &text)
{
    return QStringLiteral("<font color=\"red\"><b>%1</b></font>").arg(text);
}

// Six significant digits at most: 1234.5678 becomes 1234.57 and 450.0 becomes 450. Wavelengths,
// histogram limits and measured values of the XML pass through here.
QString general(double v)
{
    return QString::asprintf("%g", v);
}

// The order of the texts must follow the location numbers the panel stores. A number outside 0 to
// 2 gives an empty text.
QString locationText(int location)
{
    static const char *texts[] = {"Computed by object segmentation", "Fixed by image regions",
                                  "Fixed by template regions"};
    return location >= 0 && location <= 2 ? QString::fromLatin1(texts[location]) : QString();
}

// Indexed by the stored value and not by the row of the panel: the first choice for regions stores
// 3 and so reads "All region pixels" here.
QString whatText(int what)
{
    static const char *texts[] = {"All foreground pixels", "All object pixels",
                                  "Pixels of objects with centroid inside a region", "All region pixels"};
    return what >= 0 && what <= 3 ? QString::fromLatin1(texts[what]) : QString();
}

// The report settings as they stood when the run began. The items are the project's own objects,
// not copies, and the run must have set their feature pointers before an output gets the header,
// because the histogram limits are read through them.
struct Header {
    int location = 0;
    int what = 0;
    QString templateName;
    QStringList names;
    QList<VexaObjRepItem *> items;
    QVector<double> wavelengths; // of the project's first image; empty without one
    int bandCount = 0;
};

// One line of the report, either a segmented object or a drawn region. The box counts pixels from
// zero; the outputs add one to its corner when they write it. For a segmented object className
// holds the name of the decision.
struct ReportObject {
    VexaObjBox box;
    QString name;
    QString className;
};

// What the two documents have in common: the run calls them in document order.
class ReportOutput {
public:
    // Needed because the run deletes the outputs through a pointer to this base.
    virtual ~ReportOutput() = default;
    // False with *error set when the file cannot be written.
    virtual bool open(const QString &path, QString *error) = 0;
    virtual void header(const Header &h) = 0;
    virtual void beginImages(int count) = 0;
    // listIndex is the zero-based row in the project's image list, not the position within this
    // run.
    virtual void beginImage(int listIndex, const QString &name) = 0;
    virtual void beginObjects(int count) = 0;
    virtual void beginObject(int index, const ReportObject &o) = 0;
    // Values of representation k (count of them at values), after its measure.
    virtual void representation(int k, const VexaObjRepItem &item, const float *values, int count,
                                const VexaObjMeasureResult &r) = 0;
    virtual void endObject() = 0;
    virtual void endImage() = 0;
    // Completes the document and replaces the target; false with *error set.
    virtual bool finish(QString *error) = 0;
};

// Lays the report out as one sheet with a row per object and a block of columns per
// representation. The header fixes where each block starts, and later calls only look that up.
// Images and object lists have no cells of their own, so an image without objects leaves no trace
// in the sheet.
class SheetOutput : public ReportOutput {
public:
    bool open(const QString &path, QString *error) override
    {
        m_book = VexaWorkbook::forFileName(path, error);
        if (!m_book)
            return false;
        m_sheet = m_book->addSheet(QStringLiteral("Objects"));
        if (!m_sheet) {
            *error = m_book->errorMessage();
            return false;
        }
        // Kept for finish, where the workbook is saved; until then the cells are only collected.
        m_path = path;
        m_sheet->setCol(0, 0, 20);
        return true;
    }

    void header(const Header &h) override
    {
        VexaSheet &s = *m_sheet;
        // Rows and columns count from zero. Rows 1 to 5 hold titles and the objects start at row
        // 6; columns 0 to 9 are the same in every report, and the blocks begin at column 11.
        m_imageName.clear();
        s.writeStr(1, 0, QStringLiteral("version"));
        s.writeStr(1, 1, QStringLiteral("Vantelor Vexa %1").arg(vexaWriterVersion()));
        s.writeStr(2, 0, QStringLiteral("format"));
        s.writeStr(2, 1, QStringLiteral("feature extraction"));
        s.writeStr(1, 5, QStringLiteral("Object location"));
        s.writeStr(1, 7, locationText(h.location));
        if (h.location == 2)
            s.writeStr(1, 9, h.templateName);
        s.writeStr(2, 5, QStringLiteral("What is represented"));
        s.writeStr(2, 7, whatText(h.what));
        const char *row4[] = {"Image", "Object", "Bounding box"};
        for (int c = 0; c < 3; ++c)
            s.writeStr(4, c, QString::fromLatin1(row4[c]));
        const char *row5[] = {"name", "name", "Column", "Row", "Width", "Height"};
        for (int c = 0; c < 6; ++c)
            s.writeStr(5, c, QString::fromLatin1(row5[c]));
        // Column 6 gets className in either case, so only its title changes: a decision for
        // segmented objects, a class for regions.
        s.writeStr(4, 6, h.location == 0 ? QStringLiteral("Object") : QStringLiteral("Region"));
        s.writeStr(5, 6, h.location == 0 ? QStringLiteral("decision") : QStringLiteral("class"));
        s.writeStr(4, 8, QStringLiteral("Content"));
        s.writeStr(5, 8, QStringLiteral("present"));
        s.writeStr(5, 9, QStringLiteral("pixels"));
        m_start.clear();
        int c = 11;
        for (int k = 0; k < h.items.size(); ++k) {
            const VexaObjRepItem &item = *h.items.at(k);
            m_start << c;
            blockHeader(h, item, c);
            // Only one value per band is written for kinds 33 and 34, although their value array
            // has two halves, so the width comes from the wavelengths. With 100 wavelengths a
            // block at column 11 fills 11 to 110 and the next starts at 112. The spare column
            // between is where blockHeader puts the row captions of the next block.
            const int width = item.kind == 33 || item.kind == 34 ? h.wavelengths.size() : item.valueCount(h.bandCount);
            c += width + 1;
        }
    }

    void beginImages(int) override {}
    void beginImage(int, const QString &name) override { m_imageName = name; }
    void beginObjects(int) override {}

    // Repeats the image name on every row, so a row can be read, sorted or filtered alone. A box
    // at x0 = 0 shows column 1, while width and height are written unchanged.
    void beginObject(int, const ReportObject &o) override
    {
        VexaSheet &s = *m_sheet;
        s.writeStr(m_row, 0, m_imageName);
        s.writeStr(m_row, 1, o.name);
        s.writeNum(m_row, 2, o.box.x0 + 1);
        s.writeNum(m_row, 3, o.box.y0 + 1);
        s.writeNum(m_row, 4, o.box.w);
        s.writeNum(m_row, 5, o.box.h);
        s.writeStr(m_row, 6, o.className);
    }

    void representation(int k, const VexaObjRepItem &item, const float *values, int count,
                        const VexaObjMeasureResult &r) override
    {
        VexaSheet &s = *m_sheet;
        const int c = m_start.value(k);
        // The object count has no pixels of its own, so it returns before the content columns and
        // leaves them to the other representations.
        if (item.kind == 6) {
            s.writeNum(m_row, c, values[0]);
            s.writeNum(m_row, c + 1, values[1]);
            return;
        }
        // These two cells belong to the row and not to the block: each further representation
        // writes them again, and the last one stands.
        s.writeBool(m_row, 8, r.valid == 1);
        s.writeNum(m_row, 9, r.valid == 1 ? r.pixels : 0);
        // Leaves the block empty, so that a missing measurement differs from a measured zero.
        if (r.valid != 1)
            return;
        // The standard deviation and SNR blocks hold their first half: one value per band.
        const int n = item.kind == 33 || item.kind == 34 ? count / 2 : count;
        // For a standard deviation over 100 bands count is 200, n is 100, and the cells c to c +
        // 99 are filled.
        for (int i = 0; i < n; ++i)
            s.writeNum(m_row, c + i, values[i]);
    }

    // The only place where the row advances, so all representations of an object share one row.
    void endObject() override { ++m_row; }
    void endImage() override {}

    bool finish(QString *error) override
    {
        if (!m_book->save(m_path)) {
            *error = m_book->errorMessage();
            return false;
        }
        return true;
    }

    // Meaningful after finish: the workbook may report another path than the one asked for, and
    // the run compares the two.
    QString savedPath() const { return m_book ? m_book->savedPath() : QString(); }

private:
    // Writes the title of a block in row 3 and its column captions in rows 4 and 5. Captions for
    // the rows themselves go into column c - 1, the gap the header leaves before each block.
    void blockHeader(const Header &h, const VexaObjRepItem &item, int c)
    {
        VexaSheet &s = *m_sheet;
        auto bands = [&](const QString &title) {
            s.writeStr(3, c, title);
            // Without wavelengths the block keeps its title only.
            if (h.wavelengths.isEmpty())
                return;
            s.writeStr(4, c - 1, QStringLiteral("band index"));
            s.writeStr(5, c - 1, QStringLiteral("wavelength"));
            for (int b = 0; b < h.wavelengths.size(); ++b) {
                s.writeNum(4, c + b, b + 1);
                s.writeNum(5, c + b, h.wavelengths.at(b));
            }
        };
        auto labels = [&](const QString &title, const QStringList &row4) {
            s.writeStr(3, c, title);
            for (int i = 0; i < row4.size(); ++i)
                s.writeStr(4, c + i, row4.at(i));
        };
        switch (item.kind) {
        case 1:
            bands(QStringLiteral("Mean spectrum"));
            break;
        case 33:
            bands(QStringLiteral("Standard deviation"));
            break;
        case 34:
            bands(QStringLiteral("SNR"));
            break;
        case 2: {
            s.writeStr(3, c,
                       QStringLiteral("Spectral feature histogram (%1)").arg(item.stringParameter("specFeatName")));
            // A histogram without bins also stops after its title; otherwise the last bin column
            // would lie before the first.
            const int bins = item.binCount();
            if (bins < 1)
                break;
            s.writeStr(4, c - 1, QStringLiteral("bin index"));
            for (int k = 0; k < bins; ++k)
                s.writeNum(4, c + k, k + 1);
            s.writeStr(5, c - 1, QStringLiteral("bounds"));
            // Only the outer limits are shown, under the first and last bin. With 20 bins at
            // column 11 the minimum stands in column 11 and the maximum in column 30.
            if (item.feature) {
                s.writeNum(5, c, item.feature->minValue);
                s.writeNum(5, c + bins - 1, item.feature->maxValue);
            }
            break;
        }
        case 3:
            s.writeStr(3, c, QStringLiteral("Mean of spectral feature (%1)").arg(item.stringParameter("specFeatName")));
            break;
        case 4:
            s.writeStr(3, c, QStringLiteral("Pixel count"));
            break;
        case 5:
            s.writeStr(3, c, QStringLiteral("Class fraction (%1)").arg(item.stringParameter("className")));
            break;
        case 20:
            s.writeStr(3, c, QStringLiteral("Mean of regression output (%1)").arg(item.stringParameter("regVarName")));
            break;
        case 6:
            // The order of the captions has to match values[0] and values[1], which representation
            // writes side by side.
            labels(QStringLiteral("Object count"), {QStringLiteral("COG inside"), QStringLiteral("BBox inside")});
            break;
        case 30:
            labels(QStringLiteral("Feret diameter"), {QStringLiteral("min Feret"), QStringLiteral("max Feret")});
            break;
        case 31:
            // Eight captions for eight values; the run always keeps room for at least that many.
            labels(QStringLiteral("Shape moments"), {"h1", "h2", "h3", "h4", "h5", "h6", "h7", "Eigenvalue ratio"});
            break;
        case 32:
            labels(QStringLiteral("Circularity"),
                   {QStringLiteral("Circularity"), QStringLiteral("Area/Perimeter"), QStringLiteral("Perimeter")});
            break;
        // An unknown kind gets no title, yet its start column is recorded, so the index k still
        // finds the right block for the others.
        default:
            break;
        }
    }

    std::unique_ptr<VexaWorkbook> m_book;
    VexaSheet *m_sheet = nullptr;
    QString m_path;
    QString m_imageName;
    // Indexed by the representation's position in the header's item list, the same k the run
    // passes later.
    QList<int> m_start;
    // First row below the titles; see the header.
    int m_row = 6;
};

// Streams the report as nested elements while the run proceeds. Each begin call leaves elements
// open that the matching end call closes, so the calls must pair up exactly. Attributes have to
// follow the start of their element at once, before any text or child, because the stream writer
// cannot go back.
class XmlOutput : public ReportOutput {
public:
    bool open(const QString &path, QString *error) override
    {
        m_file = std::make_unique<VexaSaveFile>(path);
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Text)) {
            *error = m_file->errorString();
            return false;
        }
        m_xml.setDevice(m_file.get());
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(4);
        m_xml.writeStartDocument(QStringLiteral("1.0"));
        // Written ahead of the root element, to which the stream writer then attaches the
        // declaration.
        m_xml.writeDefaultNamespace(xmlNamespace);
        start("object_representation");
        m_xml.writeAttribute(QStringLiteral("version"), QStringLiteral("Vantelor Vexa %1").arg(vexaWriterVersion()));
        return true;
    }

    void header(const Header &h) override
    {
        // Remembered because beginObject and representation need them long after the header has
        // been passed.
        m_location = h.location;
        m_names = h.names;
        m_xml.writeTextElement(xmlNamespace, QStringLiteral("location"), locationText(h.location));
        if (h.location == 2) {
            start("template_image");
            m_xml.writeAttribute(QStringLiteral("name"), h.templateName);
            m_xml.writeEndElement();
        }
        m_xml.writeTextElement(xmlNamespace, QStringLiteral("what_is_represented"), whatText(h.what));
        start("representations");
        for (int k = 0; k < h.items.size(); ++k) {
            const VexaObjRepItem &item = *h.items.at(k);
            start("representation");
            m_xml.writeAttribute(QStringLiteral("index"), QString::number(k + 1));
            // value() gives an empty name if the list of names is shorter than the list of items.
            m_xml.writeAttribute(QStringLiteral("name"), h.names.value(k));
            const QString type = typeName(item.kind);
            if (!type.isEmpty())
                m_xml.writeAttribute(QStringLiteral("type"), type);
            // The band kinds state the project's band count and list the wavelengths as a child
            // element; the other branches add attributes only.
            if (item.kind == 1 || item.kind == 33 || item.kind == 34) {
                m_xml.writeAttribute(QStringLiteral("count"), QString::number(h.bandCount));
                if (!h.wavelengths.isEmpty()) {
                    start("wavelengths");
                    m_xml.writeAttribute(QStringLiteral("units"), QStringLiteral("nm"));
                    QString text;
                    // Every number is followed by a blank, the last one too: 450 and 452.5 give
                    // "450 452.5 ".
                    for (double w : h.wavelengths)
                        text += general(w) + QLatin1Char(' ');
                    m_xml.writeCharacters(text);
                    m_xml.writeEndElement();
                }
            } else if (item.kind == 2) {
                m_xml.writeAttribute(QStringLiteral("bins"), QString::number(item.intParameter("binCount")));
                if (item.feature) {
                    m_xml.writeAttribute(QStringLiteral("min"), general(item.feature->minValue));
                    m_xml.writeAttribute(QStringLiteral("max"), general(item.feature->maxValue));
                }
            } else if (item.kind == 5) {
                m_xml.writeAttribute(QStringLiteral("class"), item.stringParameter("className"));
            }
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
    }

    void beginImages(int count) override
    {
        // The count is written before any image has been worked on. It stays true because the run
        // gives up at a failing image instead of leaving it out.
        start("images");
        m_xml.writeAttribute(QStringLiteral("count"), QString::number(count));
    }

    void beginImage(int listIndex, const QString &name) override
    {
        start("image");
        // Exporting the list rows 2 and 5 gives the indices 3 and 6, although the count above them
        // says 2.
        m_xml.writeAttribute(QStringLiteral("index"), QString::number(listIndex + 1));
        m_xml.writeAttribute(QStringLiteral("name"), name);
    }

    void beginObjects(int count) override
    {
        start("objects");
        m_xml.writeAttribute(QStringLiteral("count"), QString::number(count));
    }

    void beginObject(int index, const ReportObject &o) override
    {
        start("object");
        m_xml.writeAttribute(QStringLiteral("index"), QString::number(index + 1));
        // Regions taken from a template get no type attribute; the template_image element in the
        // header tells where they come from.
        if (m_location == 0)
            m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("computed"));
        else if (m_location == 1)
            m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("fixed by image regions"));
        m_xml.writeAttribute(QStringLiteral("name"), o.name);
        // A box at x0 = 9, y0 = 19 that is 5 wide and 4 high is written as "10 20 5 4".
        m_xml.writeAttribute(
            QStringLiteral("bbox"),
            QStringLiteral("%1 %2 %3 %4").arg(o.box.x0 + 1).arg(o.box.y0 + 1).arg(o.box.w).arg(o.box.h));
        // A second open element beside the object itself, which is why endObject closes two.
        start("representations");
    }

    void representation(int k, const VexaObjRepItem &item, const float *values, int count,
                        const VexaObjMeasureResult &r) override
    {
        start("representation");
        m_xml.writeAttribute(QStringLiteral("index"), QString::number(k + 1));
        m_xml.writeAttribute(QStringLiteral("name"), m_names.value(k));
        // Two counts without the present and pixels attributes, since no pixel mask is involved.
        if (item.kind == 6) {
            m_xml.writeCharacters(general(values[0]) + QLatin1Char(' ') + general(values[1]) + QLatin1Char(' '));
        } else if (!typeName(item.kind).isEmpty()) {
            m_xml.writeAttribute(QStringLiteral("present"),
                                 r.valid == 1 ? QStringLiteral("true") : QStringLiteral("false"));
            m_xml.writeAttribute(QStringLiteral("pixels"), QString::number(r.pixels));
            if (r.valid == 1) {
                // Only lists get a blank after each value. The standard deviation and SNR lists
                // contain the whole array here, both halves, where the workbook keeps the first.
                const bool list = item.kind == 1 || item.kind == 33 || item.kind == 34 || item.kind == 2;
                QString text;
                for (int i = 0; i < count; ++i)
                    text += general(values[i]) + (list ? QStringLiteral(" ") : QString());
                m_xml.writeCharacters(text);
            }
        }
        m_xml.writeEndElement();
    }

    void endObject() override
    {
        m_xml.writeEndElement(); // representations
        m_xml.writeEndElement(); // object
    }

    void endImage() override
    {
        m_xml.writeEndElement(); // objects
        m_xml.writeEndElement(); // image
    }

    bool finish(QString *error) override
    {
        m_xml.writeEndElement(); // images
        m_xml.writeEndElement(); // root
        m_xml.writeEndDocument();
        // With a writer error the commit is skipped, so an incomplete document does not replace
        // the target.
        if (m_xml.hasError() || !m_file->commit()) {
            *error = m_file->errorString();
            return false;
        }
        return true;
    }

    // The empty text is more than a default: representation takes it as a sign that the kind has
    // no values in the XML.
    static QString typeName(int kind)
    {
        switch (kind) {
        case 1:
            return QStringLiteral("mean_spectrum");
        case 33:
            return QStringLiteral("std_spectrum");
        case 34:
            return QStringLiteral("snr_spectrum");
        case 2:
            return QStringLiteral("spectral_feature_histogram");
        case 3:
            return QStringLiteral("spectral_feature_mean");
        case 4:
            return QStringLiteral("foreground_pixel_count");
        case 5:
            return QStringLiteral("foreground_class_fraction");
        case 20:
            return QStringLiteral("regression_output");
        case 6:
            return QStringLiteral("object_count");
        default:
            return QString();
        }
    }

private:
    void start(const char *name) { m_xml.writeStartElement(xmlNamespace, QString::fromLatin1(name)); }

    // Declared before the writer, which points to it, so that the writer is destroyed first.
    std::unique_ptr<VexaSaveFile> m_file;
    QXmlStreamWriter m_xml;
    int m_location = 0;
    QStringList m_names;
};

} // namespace

VexaObjReport::VexaObjReport(VexaWorkbench &workbench, Kind kind) : m_workbench(workbench), m_kind(kind) {}

// The rows are positions in the project's image list. What can be checked without a path is
// checked before the file dialog, the template just after it, and the output is opened only then.
// An empty list of rows still produces a complete document with no images in it.
void VexaObjReport::run(const QList<int> &rows)
{
    VexaWorkbench &wb = m_workbench;
    VexaProject *p = wb.project();
    // Chooses the message texts and also decides whether the shape kinds 30, 31 and 32 are
    // measured at all.
    const bool sheet = m_kind == Workbook;
    if (!p)
        return;
    // 1. - 2.
    if (!p->objRepItems || p->objRepItems->isEmpty()) {
        wb.displayMessage(red(QStringLiteral("No object representations defined")));
        return;
    }
    if (!p->classifier) {
        wb.displayMessage(red(QStringLiteral("Classifier must be defined for export")));
        return;
    }
    // 3. - 4. The decision set-up of the project's segmenter.
    VexaSegmenter *seg = p->segmenter;
    if (!seg) {
        wb.displayMessage(red(QStringLiteral("Segmentation error")));
        return;
    }
    const int setUp =
        seg->setDecisions(p->classifier->classNames, p->classifier->rejectUnseen, p->classNames, p->classForeground);
    // Called before the result is looked at, so the project hears of the changed segmenter even
    // when the set-up failed.
    p->segmenterRefreshed();
    if (setUp != 0) {
        const QString text =
            sheet ? QStringLiteral("Object segmentation required for export. Segmentation error: %2 (%1)")
                  : QStringLiteral("Segmentation error: %2 (%1)");
        // arg fills the lowest number first: the code goes to %1 and the message to %2, which
        // reads as "message (code)".
        wb.displayMessage(red(text.arg(seg->lastErrorCode).arg(seg->lastErrorMessage.toHtmlEscaped())));
        return;
    }
    const int foreground = seg->foregroundCount();
    if (foreground == -1) {
        wb.displayMessage(red(QStringLiteral("Segmentation error")));
        return;
    }
    // objMask 1 is the each-foreground mode, the same test that picks the labelling below. One
    // foreground class passes, two or more are refused.
    if (seg->objMask == 1 && foreground >= 2) {
        wb.displayMessage(
            red(QStringLiteral("Only a single class is supported for each-foreground mode. You may set the "
                               "all-foreground segmentation mode to allow multiple classes per object")));
        return;
    }

    // 5. Run-time references of the representations.
    Header h;
    h.location = p->objRepLocation;
    h.what = p->objRepWhat;
    h.names = p->objRepNames;
    // Copies the list but not the items: what is resolved below is stored in the project's own
    // representations.
    h.items = *p->objRepItems;
    h.bandCount = p->bandCount > 0 ? p->bandCount : 0;
    bool needsPerimeter = false;
    // Names are turned into pointers and indices once, ahead of the dialog, so that a renamed or
    // deleted feature or class stops the run before the user is asked for a file.
    for (VexaObjRepItem *item : qAsConst(h.items)) {
        if (item->kind == 2 || item->kind == 3) {
            const QString name = item->stringParameter(QStringLiteral("specFeatName"));
            item->feature = p->visAlgByName(name);
            if (name.isEmpty() || !item->feature) {
                wb.displayMessage(red(QStringLiteral("Cannot locate spectral feature '%1'").arg(name.toHtmlEscaped())));
                return;
            }
        } else if (item->kind == 5) {
            bool found = false;
            const QString name = item->stringParameter(QStringLiteral("className"), &found);
            if (!found) {
                wb.displayMessage(red(QStringLiteral("class name not defined")));
                return;
            }
            if (!p->isForegroundClass(name)) {
                wb.displayMessage(
                    red(QStringLiteral("class '%1' not flagged as foreground").arg(name.toHtmlEscaped())));
                return;
            }
            // The class must be a foreground class of the project and also known to the
            // classifier, because the index kept is the position in the classifier's list.
            const int index = p->classifier->classNames.indexOf(name);
            if (index < 0) {
                wb.displayMessage(
                    red(QStringLiteral("class '%1' not defined in the classifier").arg(name.toHtmlEscaped())));
                return;
            }
            // Held in one byte, so positions up to 255 keep their value.
            item->classIndex = uint8_t(index);
        } else if (item->kind == 20) {
            bool found = false;
            const QString name = item->stringParameter(QStringLiteral("regVarName"), &found);
            if (!found) {
                wb.displayMessage(red(QStringLiteral("Regression variable not defined")));
                return;
            }
            if (!p->regressor) {
                wb.displayMessage(red(QStringLiteral("Regression model not availabled")));
                return;
            }
            item->regVariable = p->regressor->regVarIndex(name);
        } else if (item->kind == 30 || item->kind == 32) {
            // Only Feret diameter and circularity read the perimeter, and only the workbook
            // measures them; for XML the extra work is left out.
            needsPerimeter = sheet;
        }
    }

    // 6. - 7.
    const int S = rows.size();
    // Each image has to bring its own regions here. The loop goes through all rows before it
    // stops, so that the user sees every image concerned at once.
    if (h.location == 1) {
        int missing = 0;
        for (int r : rows) {
            VexaImage *image = p->image(r);
            if (image && image->objLabCount > 0)
                continue;
            if (missing == 0)
                wb.displayMessage(red(sheet ? QStringLiteral("Some images do not have object labels defined:")
                                            : QStringLiteral("Some images do not contain any region:")));
            // The numbering starts at 0, since the counter is raised after use. The name is
            // fetched by row because the image itself may be null.
            wb.displayMessage(QStringLiteral("%1: %2").arg(missing++).arg(p->imageName(r).toHtmlEscaped()));
        }
        if (missing > 0)
            return;
    }

    // 8. - 9.
    const QString path =
        sheet ? wb.prompts().getSaveFileNameWithSuffix(QStringLiteral("Save Excel file"), QString(),
                                                       QStringLiteral("XLSX files (*.xlsx);;XLS files (*.xls)"),
                                                       QStringLiteral("xlsx"))
              : wb.prompts().getSaveFileName(QStringLiteral("XML file"), QString(), QStringLiteral("*.xml"));
    // A cancelled dialog ends the run without a message.
    if (path.isEmpty())
        return;

    // 10. The template, checked before anything is written: a failed run leaves no file either way.
    VexaImage *templateImage = nullptr;
    if (h.location == 2) {
        // -1 stands for no template chosen; any other row is looked up and may still turn out to
        // have no image.
        if (p->objRepTemplateImage == -1) {
            wb.displayMessage(red(QStringLiteral(
                "Template image is not defined. Select an image as a template for object label regions.")));
            return;
        }
        templateImage = p->image(p->objRepTemplateImage);
        QString problem;
        if (!templateImage)
            problem = QStringLiteral("Template image is not found.");
        else if (templateImage->objLabCount < 1)
            problem = sheet ? QStringLiteral("No object labels defined in the template image")
                            : QStringLiteral("No regions defined in the template image");
        if (!problem.isEmpty()) {
            wb.displayMessage(red(problem));
            // Must precede the message below, which reads the text back from the project.
            p->setError(-1, problem);
            wb.endBatchProgress();
            wb.displayMessage(red(QStringLiteral("Error exporting data: %1").arg(p->lastErrorMessage.toHtmlEscaped())));
            return;
        }
        h.templateName = templateImage->name();
    }
    // Taken from the first image of the project, whether or not it is among the rows. If it has
    // none the list stays empty and the headers omit the wavelengths.
    if (VexaImage *first = p->image(0); first && first->wavelengths)
        h.wavelengths = *first->wavelengths;

    std::unique_ptr<ReportOutput> out;
    if (sheet)
        out = std::make_unique<SheetOutput>();
    else
        out = std::make_unique<XmlOutput>();
    QString error;
    if (!out->open(path, &error)) {
        if (sheet)
            wb.displayMessage(red(QStringLiteral("Error %1:").arg(-1)) +
                              QStringLiteral("\n %1").arg(error.toHtmlEscaped()));
        else
            wb.displayMessage(red(
                QStringLiteral("Cannot write the XML file '%1': %2").arg(path.toHtmlEscaped(), error.toHtmlEscaped())));
        return;
    }
    // Relies on the feature pointers resolved above and on the template name, so it cannot move
    // up.
    out->header(h);

    // 11. - 12.
    const int savedImage = p->currentImage;
    wb.startBatchProgress(S, true);
    out->beginImages(S);
    VexaObjMeasures measures;
    QImage mask;
    std::vector<uint8_t> perimeter;
    std::vector<float> values;
    std::vector<uint8_t> foregroundFlags;
    // Turns the flags into one byte each, the form foregroundMask is given; without flags the
    // vector stays empty.
    if (seg->foregroundVec)
        for (bool f : *seg->foregroundVec)
            foregroundFlags.push_back(f ? 1 : 0);

    // Closes the progress display before the message appears. The lambda cannot leave the run, so
    // each caller has to return after it.
    auto failed = [&](const QString &message) {
        wb.endBatchProgress();
        wb.displayMessage(message);
    };
    // The workbook message quotes the project's last error, so a caller that knows the reason must
    // have set it by then.
    auto exportError = [&]() {
        failed(sheet ? red(QStringLiteral("Error exporting data: %1").arg(p->lastErrorMessage.toHtmlEscaped()))
                     : red(QStringLiteral("Error exporting data")));
    };

    for (int i = 0; i < S; ++i) {
        const int r = rows.at(i);
        wb.setBatchProgress(QStringLiteral("Image %1 of %2").arg(i + 1).arg(S), i + 1);
        // A single image is not brought to the view; with several the view follows the run.
        if (S > 1 && showImage)
            showImage(r);
        VexaImage *image = p->image(r);
        if (!image) {
            p->setError(-1, QStringLiteral("No image at list row %1").arg(r));
            exportError();
            return;
        }
        // The decision picture first and copied: loading the cube may push it out of the cache, never the other
        // way round, so the cube stays valid for the whole image.
        const QImage *cached = p->decisionImage(r);
        if (!cached || cached->isNull()) {
            // Keeps a more precise reason if the project has already given one.
            if (p->lastErrorMessage.isEmpty())
                p->setError(-1, QStringLiteral("No decisions for image '%1'").arg(image->name()));
            exportError();
            return;
        }
        // The copy shares the pixel data and keeps it alive when the cache drops its own entry.
        const QImage decisions = *cached;
        VexaSpectralCube *cube = p->loadImageCube(image);
        if (!cube) {
            exportError();
            return;
        }
        out->beginImage(r, image->name());
        // Comes before the labelling and is made for the size of the decision picture, which is
        // the picture to be labelled.
        seg->setSeparationMask(vexaSeparationMask(seg, image, decisions.size()));
        // Also done for fixed regions: the object mask, the centroid test and the object count all
        // need the segmented objects.
        const int segmented =
            seg->objMask == 1 ? seg->labelImageEachForeground(decisions) : seg->labelImageAllForeground(decisions);
        if (segmented != 0) {
            failed(red(QStringLiteral("Segmentation error.")));
            return;
        }
        // Points into the segmenter's own plane, so it has to be fetched again after each
        // labelling.
        const int32_t *labels = seg->labelPlane.data();

        // The objects of this image.
        QVector<ReportObject> objects;
        if (h.location == 0) {
            for (int j = 0; j < seg->objectCount(); ++j) {
                const VexaObjectRecord &o = *seg->object(j);
                ReportObject ro;
                // Right and Bottom are the last pixels inside the object, hence the + 1: Left 10
                // and Right 14 make a width of 5.
                ro.box = VexaObjBox{o[VexaObjectRecord::Left], o[VexaObjectRecord::Top],
                                    o[VexaObjectRecord::Right] - o[VexaObjectRecord::Left] + 1,
                                    o[VexaObjectRecord::Bottom] - o[VexaObjectRecord::Top] + 1};
                // Object j carries the label j + 1 in the plane, so the number in the name is also
                // its label.
                ro.name = QStringLiteral("obj%1").arg(j + 1);
                ro.className = seg->decisionName(o[VexaObjectRecord::Decision]);
                objects << ro;
            }
        } else {
            // Location 1 uses the regions of the image itself, location 2 the same template
            // regions for every image.
            const VexaImage *regions = h.location == 1 ? image : templateImage;
            for (int j = 0; regions && j < regions->objLabCount; ++j) {
                ReportObject ro;
                regions->objLabRect(j, &ro.box.x0, &ro.box.y0, &ro.box.w, &ro.box.h);
                ro.name = regions->objLabName(j);
                const int c = regions->objLabClass(j);
                // A class index outside the project's list gives an empty class name instead of an
                // access past the end.
                ro.className = c >= 0 && c < p->classNames.size() ? p->classNames.at(c) : QString();
                objects << ro;
            }
        }
        out->beginObjects(objects.size());

        // The represented pixels of the image.
        if (mask.size() != decisions.size())
            mask = VexaObjMeasures::newMask(decisions.width(), decisions.height());
        // These masks hold for the whole image and are built once. Centroid selection, h.what == 2
        // with fixed regions, is missing here because its mask differs from region to region and
        // is made in the object loop.
        if (h.location == 0 || h.what == 1)
            VexaObjMeasures::objectMask(mask, labels);
        else if (h.what == 3)
            VexaObjMeasures::fillMaskAll(mask);
        else if (h.what == 0)
            VexaObjMeasures::foregroundMask(mask, decisions, foregroundFlags);
        // Derived from the mask, so every later change of the mask has to be followed by a new or
        // updated perimeter.
        if (needsPerimeter)
            measures.perimeterMask(mask, perimeter);

        // Room for the largest representation on this cube (its band count may differ from the project's).
        size_t room = 8;
        // A negative count is raised to 0 before the cast, as it would otherwise turn into a huge
        // size. The starting value of 8 covers the shape moments.
        for (const VexaObjRepItem *item : qAsConst(h.items))
            room = std::max(room, size_t(std::max(item->valueCount(cube->bands), 0)));
        // The buffer only grows; a smaller need on a later image keeps the larger one.
        if (values.size() < room)
            values.assign(room, 0.0f);

        // Each spectral feature once per image: the result is the same for every object of the cube.
        QHash<VexaVisAlg *, bool> computed;
        for (int j = 0; j < objects.size(); ++j) {
            const ReportObject &o = objects.at(j);
            out->beginObject(j, o);
            // For the workbook the mask is narrowed to the object's own label, so a neighbour
            // reaching into the box is not measured with it. The XML keeps the mask of all object
            // pixels.
            if (h.location == 0 && sheet) {
                VexaObjMeasures::objectPixelsInBox(mask, labels, j + 1, o.box);
                // The mask changed only for this box, so the perimeter is refreshed there and not
                // over the whole image.
                if (needsPerimeter)
                    measures.updatePerimeterMask(mask, perimeter, o.box);
            } else if (h.location != 0 && h.what == 2) {
                // Built anew for each region, so the perimeter is then taken again from the entire
                // mask.
                measures.objectsWithCentroidInRegionMask(mask, *seg, labels, o.box);
                if (needsPerimeter)
                    measures.perimeterMask(mask, perimeter);
            }
            for (int k = 0; k < h.items.size(); ++k) {
                VexaObjRepItem &item = *h.items.at(k);
                float *V = values.data();
                VexaObjMeasureResult res;
                int rc = 0;
                // Counted with the bands of the loaded cube, for which the buffer was sized above.
                int count = item.valueCount(cube->bands);
                // Computed at first need, so a histogram and a mean of one feature share the
                // result. The record starts empty for each image because the next cube needs a new
                // one.
                if ((item.kind == 2 || item.kind == 3) && !computed.contains(item.feature)) {
                    if (item.feature->compute(cube) != 0 || !item.feature->result) {
                        p->setError(-1, QStringLiteral("Cannot compute spectral feature '%1'")
                                            .arg(item.stringParameter(QStringLiteral("specFeatName"))));
                        exportError();
                        return;
                    }
                    computed.insert(item.feature, true);
                }
                // Null for kinds without a feature. Cases 2 and 3 may use it unchecked, since the
                // step above has ended the run if there was no result.
                const VexaVisImage *feature = item.feature ? item.feature->result.get() : nullptr;
                // rc stays 0 for the measures that return nothing; for those, res alone tells
                // whether there was something to measure.
                switch (item.kind) {
                case 1:
                    rc = measures.meanSpectrum(*cube, mask, o.box, V, &res);
                    break;
                case 33:
                    rc = measures.stdPerBand(*cube, mask, o.box, V, &res);
                    break;
                case 34:
                    rc = measures.snrPerBand(*cube, mask, o.box, V, &res);
                    break;
                case 2:
                    // The limits are those of the feature and not of the object's own values, so
                    // the bins of different objects can be compared.
                    rc = VexaObjMeasures::featureHistogram(feature->values.data(), feature->width, feature->height,
                                                           item.feature->minValue, item.feature->maxValue,
                                                           item.binCount(), mask, o.box, V, &res);
                    if (rc != 0)
                        p->setError(rc, QStringLiteral("Spectral feature histogram without a bin count"));
                    break;
                case 3:
                    VexaObjMeasures::planeMean(feature->values.data(), feature->width, feature->height, mask, o.box, V,
                                               &res);
                    break;
                case 4:
                    VexaObjMeasures::foregroundPixelCount(mask, o.box, V, &res);
                    break;
                case 5:
                    VexaObjMeasures::classFraction(decisions, item.classIndex, mask, o.box, V, &res);
                    break;
                case 20:
                    rc = p->objectRegressionOutput(r, item, cube, mask, o.box, V, &res);
                    // Gives a general reason only when the regression left none of its own.
                    if (rc != 0 && p->lastErrorMessage.isEmpty())
                        p->setError(rc, QStringLiteral("Regression failed"));
                    if (sheet)
                        p->dropRegressionOutput();
                    break;
                case 6:
                    VexaObjMeasures::objectCountInRegion(*seg, o.box, V, &res);
                    break;
                case 30:
                    // In an XML run the three shape cases leave res and the zeroed buffer as they
                    // are, and the output writes no values for them.
                    if (sheet)
                        measures.feretDiameterMasked(mask, perimeter, o.box, V, &res);
                    break;
                case 31:
                    if (sheet)
                        measures.shapeMoments(mask, o.box, V, &res);
                    break;
                case 32:
                    if (sheet)
                        VexaObjMeasures::circularity(mask, perimeter, o.box, V, &res);
                    break;
                default:
                    break;
                }
                // This reason is known to the measures object only, so it is copied to the
                // project, where exportError looks for it.
                if (rc == VexaObjMeasures::unsupportedCube) {
                    p->lastErrorCode = rc;
                    p->lastErrorMessage = measures.lastErrorMessage();
                }
                if (rc != 0) {
                    exportError();
                    return;
                }
                out->representation(k, item, V, count, res);
                // Clears what this representation may have used, so the next starts from zeros. A
                // count of 2 clears 8 entries, a count of 100 clears 100, and the buffer size caps
                // both.
                std::fill(values.begin(), values.begin() + std::min(values.size(), size_t(std::max(count, 8))), 0.0f);
            }
            out->endObject();
        }
        out->endImage();
        if (sheet)
            p->dropRegressionOutput();
        // Releases the cached data of the finished image, so a long list does not pile up; nothing
        // may use the cube after this.
        p->imageCache.remove(image->name());
    }

    // 13.
    wb.endBatchProgress();
    // For both formats this is the step that puts the document at its target, so the success
    // message has to wait for it.
    if (!out->finish(&error)) {
        wb.displayMessage(
            red(QStringLiteral("Error writing '%1': %2").arg(path.toHtmlEscaped(), error.toHtmlEscaped())));
        return;
    }
    // The remembered row may be negative when no image was current, and is checked against the
    // list before it is loaded.
    if (savedImage >= 0 && savedImage < p->images.size()) {
        p->loadCurrentCube(savedImage);
        if (showImage)
            showImage(savedImage);
    }
    if (sheet) {
        // The cast holds because the same flag decided which output was created.
        const QString written = static_cast<SheetOutput *>(out.get())->savedPath();
        if (!written.isEmpty() && written != path)
            wb.displayMessage(
                QStringLiteral("<font color=\"orange\">The workbook was written in the XML form, as '%1'</font>")
                    .arg(written.toHtmlEscaped()));
    }
    // The second argument is only the plural ending: 1 gives "1 image", 3 gives "3 images".
    wb.displayMessage(QStringLiteral("Object representation extracted from %1 image%2")
                          .arg(S)
                          .arg(S == 1 ? QString() : QStringLiteral("s")));
}
