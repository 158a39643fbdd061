/*
 * Builds the XML text of the plug-in from a filled VexaCameraPluginContent and saves it. text()
 * joins three parts: a head with the colour inputs, the resource bytes exactly as given, and a
 * tail with the channel assignments. The colour inputs and the assignments refer to each other by
 * id, so both are made by idOf() from the same class name. schemaAddress() and resourceLines()
 * prepare values a caller can put into the content before calling text(), and write() stores the
 * result.
 */
#include "export/VexaCameraPlugin.h"

#include "platform/VexaSaveFile.h"

#include <QColor>
#include <QSettings>

namespace {

QString attribute(const QString &text)
{
    return text.toHtmlEscaped();
}

QString idOf(const QString &name)
{
    return attribute(QString(name).replace(QLatin1Char(' '), QLatin1Char('_')));
}

// "--" may not occur inside an XML comment; splitting every pair keeps the name readable.
QString commentText(const QString &text)
{
    // One pass is not enough for an odd run of dashes: "---" becomes "- --" first and "- - -" only
    // on the second round.
    QString t = text;
    while (t.contains(QLatin1String("--")))
        t.replace(QLatin1String("--"), QLatin1String("- -"));
    return t;
}

QString hexColor(QRgb rgb)
{
    // Two digits per channel with a leading zero, so red 5, green 160, blue 255 gives "#05a0ff";
    // the alpha part of rgb is dropped.
    return QStringLiteral("#%1%2%3")
        .arg(qRed(rgb), 2, 16, QLatin1Char('0'))
        .arg(qGreen(rgb), 2, 16, QLatin1Char('0'))
        .arg(qBlue(rgb), 2, 16, QLatin1Char('0'));
}

} // namespace

QString VexaCameraPlugin::schemaAddress(QSettings &settings)
{
    QString host =
        settings.value(QStringLiteral("export/cameraPluginSchemaHost"), QStringLiteral("https://www.cubert.example"))
            .toString();
    // Trailing slashes go because the fixed path appended below begins with one.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/user/plugin/userplugin.xsd");
}

QByteArray VexaCameraPlugin::resourceLines(const QByteArray &text)
{
    QByteArray out;
    // Room for the text plus one line feed per started line: 130 bytes give lines of 64, 64 and 2,
    // thus 133 bytes in all.
    out.reserve(text.size() + text.size() / 64 + 1);
    for (int p = 0; p < text.size(); p += 64) {
        out.append(text.mid(p, 64));
        out.append('\n');
    }
    return out;
}

QByteArray VexaCameraPlugin::text(const VexaCameraPluginContent &c)
{
    QString head =
        QStringLiteral("<?xml version=\"1.0\" ?>\n<userplugin xmlns=\"%1\">\n").arg(attribute(c.schemaAddress));
    head += QStringLiteral("<configuration name=\"Vexa\" comment=\"%1\" citation=\"\" plugin_author=\"Customer\" "
                           "plugin_version=\"1.0.0\" required_engine_version=\"2.3.0\">\n")
                .arg(attribute(c.comment));
    for (const VexaCameraPluginClass &k : c.classes)
        head += QStringLiteral("<input id=\"%1\" type=\"color\">%2</input>\n").arg(idOf(k.name), hexColor(k.color));
    head += QStringLiteral("\n<input id=\"ROC0\" type=\"scalar\" min=\"1\" max=\"1\" tickFreq=\"1\">1</input>\n\n"
                           "<labeled>\n<classifier engine=\"%1\">\n<op idx=\"0\"><variable ref=\"ROC0\"/></op>\n"
                           "<resource>")
                .arg(attribute(c.engine));
    QString tail = QStringLiteral("</resource>\n</classifier>");
    // Channels follow the order of classes: with firstChannel 1, three classes get channels 1, 2
    // and 3. Id and comment text go into one arg() call, so a class name that itself contains "%3"
    // is not taken for a place marker.
    for (int i = 0; i < c.classes.size(); ++i)
        tail += QStringLiteral("<assign channel=\"%1\" ref_color=\"%2\"/><!-- %3 -->\n")
                    .arg(c.firstChannel + i)
                    .arg(idOf(c.classes[i].name), commentText(c.classes[i].name));
    tail += QStringLiteral("</labeled>\n</configuration>\n</userplugin>");
    return head.toUtf8() + c.resource + tail.toUtf8();
}

int VexaCameraPlugin::write(const QString &path, const QByteArray &text, QString *error)
{
    VexaSaveFile file(path);
    // The steps run in this order and stop at the first failure, so a short write never reaches
    // commit(). error must not be null; it is set only on failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString());
        return -1;
    }
    return 0;
}
