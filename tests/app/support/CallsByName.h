#pragma once
// The calls of src/ that name a slot, signal or method in a string (QMetaObject::invokeMethod with a name, the
// meta-object's indexOf*, SLOT() and SIGNAL(), and our helpers that take such a name), found by reading the
// sources, each with the expression of the object it reaches and the signature it needs there. A call whose name or
// object cannot be read from the source is reported as such: a test then names it rather than passing it over.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <functional>

struct VexaCallByName {
    QString file; // relative to src/
    int line = 0;
    QString receiver;  // the expression of the object reached; "<window>" for the window's helpers
    QString signature; // normalised
    QString context;   // the class whose member function holds the call
    int position = 0;  // of the call in the file's text
};

namespace vexa_calls {

inline int lineOf(const QString &text, int position)
{
    return int(text.leftRef(position).count(QLatin1Char('\n'))) + 1;
}

// The class and the name of the function whose definition holds position: the last line before it that starts a
// definition ("Class::function(" or "function(").
inline QPair<QString, QString> definitionAt(const QString &text, int position)
{
    static const QRegularExpression definition(QStringLiteral("^[A-Za-z][^;\\n(]*?\\b(?:(\\w+)::)?~?(\\w+)\\("),
                                               QRegularExpression::MultilineOption);
    QPair<QString, QString> found;
    auto it = definition.globalMatch(text.left(position));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A free function keeps the class of the member functions around it.
        found = {m.captured(1).isEmpty() ? found.first : m.captured(1), m.captured(2)};
    }
    return found;
}

// Our helpers that take a name and call it: their callers are read as calls, their bodies are not.
inline bool isForwardingHelper(const QString &function)
{
    static const QStringList helpers{QStringLiteral("callWindow"),     QStringLiteral("invokeIfPresent"),
                                     QStringLiteral("invokeOnWindow"), QStringLiteral("invokeSlot"),
                                     QStringLiteral("hasMethod"),      QStringLiteral("tellProjectPath")};
    return helpers.contains(function);
}

inline QString normalised(const QString &signature)
{
    return QString::fromLatin1(QMetaObject::normalizedSignature(signature.toLatin1().constData()));
}

// The types of the Q_ARG entries of an argument text, in order.
inline QStringList argTypes(const QString &arguments)
{
    static const QRegularExpression arg(QStringLiteral("\\bQ_ARG\\(\\s*([^,]+?)\\s*,"));
    QStringList types;
    auto it = arg.globalMatch(arguments);
    while (it.hasNext())
        types << it.next().captured(1);
    return types;
}

struct Shape {
    QRegularExpression pattern;
    // How the match gives the receiver and the signature.
    std::function<void(const QRegularExpressionMatch &, QString &receiver, QString &signature)> read;
    // A second name of the same match, when it has one; its capture of the receiver (0: the first call's).
    std::function<QString(const QRegularExpressionMatch &)> second = nullptr;
    int secondReceiver = 0;
};

inline QVector<Shape> shapes()
{
    using M = QRegularExpressionMatch;
    const auto opts = QRegularExpression::DotMatchesEverythingOption;
    QVector<Shape> all;
    // QMetaObject::invokeMethod(receiver, "name", Q_ARG(T, v)...): the name with the argument types.
    all.append(
        {QRegularExpression(QStringLiteral("\\binvokeMethod\\(\\s*([^,;]+?)\\s*,\\s*\"(\\w+)\"([^;]*?)\\)\\s*;"), opts),
         [](const M &m, QString &r, QString &s) {
             r = m.captured(1);
             s = m.captured(2) + QLatin1Char('(') + argTypes(m.captured(3)).join(QLatin1Char(',')) + QLatin1Char(')');
         }});
    // invokeMethod(receiver, condition ? "one" : "other"): both names.
    all.append({QRegularExpression(
                    QStringLiteral(
                        "\\binvokeMethod\\(\\s*([^,;]+?)\\s*,\\s*[^,;?]+\\?\\s*\"(\\w+)\"\\s*:\\s*\"(\\w+)\"\\s*\\)"),
                    opts),
                [](const M &m, QString &r, QString &s) {
                    r = m.captured(1);
                    s = m.captured(2) + QStringLiteral("()");
                },
                [](const M &m) { return m.captured(3) + QStringLiteral("()"); }});
    // receiver->metaObject()->indexOfMethod("signature"), also through a meta-object held in a variable.
    all.append({QRegularExpression(
                    QStringLiteral("([\\w\\.>\\-]+(?:\\(\\))?)->(?:metaObject\\(\\)->)?indexOf(?:Method|Slot|Signal)\\("
                                   "\\s*(?:QMetaObject::normalizedSignature\\(\\s*)?\"([^\"]+)\""),
                    opts),
                [](const M &m, QString &r, QString &s) {
                    r = m.captured(1);
                    s = m.captured(2);
                }});
    // (dis)connect(sender, SIGNAL(signal), receiver, SLOT(slot) or SIGNAL(signal)): two names, read as two calls
    // by the caller (the sender's signal is the first, the receiver's member the second).
    all.append(
        {QRegularExpression(QStringLiteral("\\b(?:dis)?connect\\(\\s*([^,;]+?)\\s*,\\s*SIGNAL\\((\\w+\\([^)]*\\))"
                                           "\\)\\s*,\\s*([^,;]+?)\\s*,\\s*(?:SLOT|SIGNAL)\\((\\w+\\([^)]*\\))\\)"),
                            opts),
         [](const M &m, QString &r, QString &s) {
             r = m.captured(1);
             s = m.captured(2);
         },
         [](const M &m) { return m.captured(4); }, 3});
    // The window's helpers: a signature, or a name that takes nothing or (an int) as the helper passes.
    all.append({QRegularExpression(QStringLiteral("\\bcallWindow\\(\\s*\"([^\"]+)\"")),
                [](const M &m, QString &r, QString &s) {
                    r = QStringLiteral("<window>");
                    s = m.captured(1);
                }});
    all.append({QRegularExpression(QStringLiteral("\\bcallWindow\\(\\s*bench\\s*,\\s*\"(\\w+)\"\\)")),
                [](const M &m, QString &r, QString &s) {
                    r = QStringLiteral("<window>");
                    s = m.captured(1) + QStringLiteral("()");
                }});
    all.append({QRegularExpression(QStringLiteral("\\bcallWindow\\(\\s*([^,;]+?)\\s*,\\s*\"([^\"]+\\))\"")),
                [](const M &m, QString &r, QString &s) {
                    r = m.captured(1);
                    s = m.captured(2);
                }});
    all.append({QRegularExpression(QStringLiteral("\\binvokeOnWindow\\(\\s*\\w+\\s*,\\s*\"([^\"]+)\"\\)")),
                [](const M &m, QString &r, QString &s) {
                    r = QStringLiteral("<window>");
                    s = m.captured(1);
                }});
    all.append({QRegularExpression(QStringLiteral("\\binvokeOnWindow\\(\\s*\"(\\w+)\"\\s*,")),
                [](const M &m, QString &r, QString &s) {
                    r = QStringLiteral("<window>");
                    s = m.captured(1) + QStringLiteral("(int)");
                }});
    all.append({QRegularExpression(
                    QStringLiteral("\\b(?:invokeIfPresent|hasMethod)\\(\\s*([^,;]+?)\\s*,\\s*\"([^\"]+)\""), opts),
                [](const M &m, QString &r, QString &s) {
                    r = m.captured(1);
                    s = m.captured(2);
                }});
    all.append({QRegularExpression(QStringLiteral("\\binvokeSlot\\(\\s*([^;]+?)\\s*,\\s*\"(\\w+)\"\\)"), opts),
                [](const M &m, QString &r, QString &s) {
                    r = m.captured(1);
                    s = m.captured(2) + QStringLiteral("()");
                }});
    all.append({QRegularExpression(QStringLiteral("\\btellProjectPath\\(\\s*([^;]+?)\\s*,\\s*\"(\\w+)\"\\s*,"), opts),
                [](const M &m, QString &r, QString &s) {
                    r = m.captured(1);
                    s = m.captured(2) + QStringLiteral("(QString)");
                }});
    return all;
}

} // namespace vexa_calls

// Every call by name in the sources under srcDir; leftovers gets each place that uses one of the means of such a
// call but is none of the shapes read (file:line and its text).
inline QVector<VexaCallByName> vexaCallsByName(const QString &srcDir, QStringList *leftovers)
{
    using namespace vexa_calls;
    static const QRegularExpression means(QStringLiteral(
        "\\b(invokeMethod|indexOfMethod|indexOfSlot|indexOfSignal|SLOT|SIGNAL|callWindow|invokeIfPresent|"
        "invokeOnWindow|invokeSlot|hasMethod|tellProjectPath)\\("));
    const QVector<Shape> all = shapes();
    QVector<VexaCallByName> calls;
    QDirIterator files(srcDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QString relative = QDir(srcDir).relativeFilePath(path);
        QVector<QPair<int, int>> covered;
        for (const Shape &shape : all) {
            auto it = shape.pattern.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                QString receiver, signature;
                shape.read(m, receiver, signature);
                const int line = lineOf(text, int(m.capturedStart()));
                const QString context = definitionAt(text, int(m.capturedStart())).first;
                calls.append(
                    {relative, line, receiver.simplified(), normalised(signature), context, int(m.capturedStart())});
                if (shape.second) {
                    const int r = shape.secondReceiver;
                    calls.append({relative, line, r ? m.captured(r).simplified() : receiver.simplified(),
                                  normalised(shape.second(m)), context, int(m.capturedStart(r ? r : 0))});
                }
                covered.append({int(m.capturedStart()), int(m.capturedEnd())});
            }
        }
        auto isCovered = [&covered](int at) {
            for (const auto &span : covered)
                if (at >= span.first && at < span.second)
                    return true;
            return false;
        };
        // A SIGNAL() or SLOT() kept for a connection made elsewhere: a signal of the object before it in its row
        // or call, a slot of the class the row belongs to.
        static const QRegularExpression macro(QStringLiteral("\\b(SLOT|SIGNAL)\\((\\w+\\([^)]*\\))\\)"));
        static const QRegularExpression before(QStringLiteral("[{(]\\s*([^,{}();]+?(?:\\(\\))?)\\s*,\\s*$"));
        const QString fileClass = QFileInfo(path).completeBaseName().section(QLatin1Char('_'), 0, 0);
        auto macros = macro.globalMatch(text);
        while (macros.hasNext()) {
            const QRegularExpressionMatch m = macros.next();
            const int at = int(m.capturedStart());
            if (isCovered(at))
                continue;
            QString context = definitionAt(text, at).first;
            if (context.isEmpty())
                context = fileClass;
            QString receiver = QStringLiteral("this");
            if (m.captured(1) == QLatin1String("SIGNAL")) {
                const QRegularExpressionMatch r = before.match(text.mid(std::max(0, at - 200), std::min(at, 200)));
                receiver = r.hasMatch() ? r.captured(1) : QStringLiteral("?");
            }
            calls.append({relative, lineOf(text, at), receiver.simplified(), normalised(m.captured(2)), context, at});
            covered.append({at, int(m.capturedEnd())});
        }
        static const QRegularExpression functor(
            QStringLiteral("^\\s*[^,;]+?,\\s*(?:&|\\[|std::bind|\\w+\\s*,\\s*Qt::BlockingQueuedConnection)"));
        auto it = means.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const int at = int(m.capturedStart());
            if (isCovered(at))
                continue;
            // Not a call by name: a function, a lambda or a functor handed to invokeMethod.
            if (m.captured(1) == QLatin1String("invokeMethod") &&
                functor.match(text.mid(int(m.capturedEnd()), 200)).hasMatch())
                continue;
            // A helper's own body or declaration.
            const int start = int(text.lastIndexOf(QLatin1Char('\n'), at)) + 1;
            const int end = int(text.indexOf(QLatin1Char('\n'), at));
            const QString lineText = text.mid(start, end < 0 ? -1 : end - start).trimmed();
            if (isForwardingHelper(definitionAt(text, at).second) ||
                (isForwardingHelper(m.captured(1)) &&
                 lineText.contains(QRegularExpression(QStringLiteral("^(?:bool|void)\\s+(?:\\w+::)?\\w+\\(")))))
                continue;
            if (leftovers)
                leftovers->append(QStringLiteral("%1:%2: %3").arg(relative).arg(lineOf(text, at)).arg(lineText));
        }
    }
    return calls;
}
