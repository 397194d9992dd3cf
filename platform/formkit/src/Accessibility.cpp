/*
 * Turns a field's label and its required and read-only states into what a screen reader announces
 * for the control. Pairing a label sets the name and the required flag, while describing read-only
 * sets the other flag. Both flags are kept as dynamic properties on the control, and each change
 * rebuilds the description from the two together, so the calls may come in either order.
 */
#include "formkit/Accessibility.h"

#include <QLabel>
#include <QTextDocumentFragment>
#include <QWidget>

namespace fk {

namespace {

// Set by pairLabel and applyReadOnlyLook; the description is made from both.
constexpr char kRequired[] = "fkRequired";
constexpr char kReadOnly[] = "fkReadOnly";
constexpr char kDescribed[] = "fkDescribed";

void updateDescription(QWidget *control)
{
    const bool required = control->property(kRequired).toBool();
    const bool readOnly = control->property(kReadOnly).toBool();
    const QString text = accessibleStateText(required, readOnly);
    // A description set elsewhere stays unless this code set the last one.
    if (text.isEmpty() && !control->property(kDescribed).toBool())
        return;
    control->setAccessibleDescription(text);
    // Remembers whether the description now on the control came from here. When both states go
    // away, the empty text is therefore written once and the flag drops, after which a description
    // from elsewhere is left alone.
    control->setProperty(kDescribed, !text.isEmpty());
}

} // namespace

// Drops single mnemonic ampersands, stars and line breaks without putting a space in their place:
// "&Name *" gives "Name", "A&&B" gives "A&B".
QString accessibleLabelText(const QString &labelText)
{
    QString out;
    out.reserve(labelText.size());
    for (int i = 0; i < labelText.size(); ++i) {
        const QChar c = labelText.at(i);
        if (c == QLatin1Char('&')) {
            // "&&" stands for one ampersand.
            if (i + 1 < labelText.size() && labelText.at(i + 1) == QLatin1Char('&')) {
                out += c;
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char('*') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            continue;
        out += c;
    }
    return out.trimmed();
}

QString fieldLabelMarkup(const QString &text, bool required)
{
    // Escaping comes before any tag is added; done later it would turn the br and span tags into
    // visible text.
    QString body = text.toHtmlEscaped();
    body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (required)
        body = QStringLiteral("<span style=\"color:#ff0000;\">*</span>") + body;
    return body;
}

QString accessibleStateText(bool required, bool readOnly)
{
    QStringList parts;
    if (required)
        parts << QStringLiteral("必填项");
    if (readOnly)
        parts << QStringLiteral("只读");
    return parts.join(QStringLiteral("，"));
}

void pairLabel(QLabel *label, QWidget *control, bool required)
{
    if (!label || !control)
        return;
    QString shown = label->text();
    // Markup is reduced to plain text first, or its tags would end up in the spoken name.
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown)))
        shown = QTextDocumentFragment::fromHtml(shown).toPlainText();
    pairLabel(label, control, required, shown);
}

void pairLabel(QLabel *label, QWidget *control, bool required, const QString &plainText)
{
    if (!label || !control)
        return;
    label->setBuddy(control);
    const QString name = accessibleLabelText(plainText);
    label->setAccessibleName(name);
    control->setAccessibleName(name);
    control->setProperty(kRequired, required);
    updateDescription(control);
}

void describeReadOnly(QWidget *control, bool readOnly)
{
    if (!control)
        return;
    control->setProperty(kReadOnly, readOnly);
    updateDescription(control);
}

} // namespace fk
