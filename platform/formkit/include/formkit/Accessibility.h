#pragma once
// Pairs a label with the control it names.
#include "formkit/Export.h"

#include <QString>

class QLabel;
class QWidget;

namespace fk {

// The label's text as a name: without the required-field star, accelerator
// ampersands and line breaks ("所在省(自治\n区、直辖市)" gives
// "所在省(自治区、直辖市)").
FORMKIT_EXPORT QString accessibleLabelText(const QString &labelText);

// Makes control the label's buddy and gives the control the label's text as
// its accessible name.
FORMKIT_EXPORT void pairLabel(QLabel *label, QWidget *control);

} // namespace fk
