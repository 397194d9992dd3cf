#pragma once
// Colours the layouts ask for.
#include "formkit/Export.h"

class QWidget;

namespace fk {

// Read-only controls show the button-face colour as their background
// (QPalette::Button as Base); false gives the input colour back.
FORMKIT_EXPORT void applyReadOnlyLook(QWidget *w, bool readOnly);

// A window or panel in the button-face colour: its Window colour becomes
// the Button colour and it fills its background. Unlike changing the
// background role, the texts of labels on it keep the window-text colour
// (a red required-field star stays red).
FORMKIT_EXPORT void applyButtonFace(QWidget *w);

} // namespace fk
