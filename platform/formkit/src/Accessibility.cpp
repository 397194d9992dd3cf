#include "formkit/Accessibility.h"

#include <QLabel>
#include <QWidget>

namespace fk {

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
        if (c == QLatin1Char('*') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            continue;
        out += c;
    }
    return out.trimmed();
}

void pairLabel(QLabel *label, QWidget *control)
{
    if (!label || !control)
        return;
    label->setBuddy(control);
    control->setAccessibleName(accessibleLabelText(label->text()));
}

} // namespace fk
