#pragma once
// The camera maker's user plug-in: an XML file that hands a trained classifier to the camera software's own
// engine, with one colour input and one channel assignment per class and the classifier itself as a text
// resource. Two engines read it: the system's own run-time (the run-time project text) and the pipeline
// run-time (a pipeline file's text).

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <QVector>

class QSettings;

struct VexaCameraPluginClass {
    QString name;
    QRgb color;
};

struct VexaCameraPluginContent {
    QString engine;        // "VantelorVexa" or "Vantelor"
    QString schemaAddress; // see schemaAddress()
    QString comment;
    QVector<VexaCameraPluginClass> classes; // in channel order, any "Unseen in training" entry last
    int firstChannel = 0;
    QByteArray resource; // written as it stands between the resource tags
};

namespace VexaCameraPlugin {

// The address of the user-plug-in schema: the scheme and host of the setting export/cameraPluginSchemaHost,
// followed by the schema's fixed path.
QString schemaAddress(QSettings &settings);
// The file's text, UTF-8 (what a reader assumes of an XML file that names no encoding). Names and the comment
// are escaped, so that a class called "<Wet & dry>" still gives a well-formed file.
QByteArray text(const VexaCameraPluginContent &content);
// text cut into lines of 64 characters, each ended by a line feed.
QByteArray resourceLines(const QByteArray &text);
// Writes text to path whole or not at all: 0, or -1 with *error set.
int write(const QString &path, const QByteArray &text, QString *error);

} // namespace VexaCameraPlugin
