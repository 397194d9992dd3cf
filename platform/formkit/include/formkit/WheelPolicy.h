#pragma once
// The mouse wheel over a value control (combo, spin, date, tree drop-down)
// changes its value only while the control has the focus. A wheel turned
// over a control that has not got it is meant for the page under it: the
// event is ignored, so that Qt hands it on to the parent, and the scroll box
// of the page scrolls. Turning the wheel does not give such a control the
// focus either (the controls take the focus by click and Tab only).
#include "formkit/Export.h"

class QWheelEvent;
class QWidget;

namespace fk {

// Sets up `w` for the rule: focus by click and Tab, never by the wheel.
FORMKIT_EXPORT void applyWheelPolicy(QWidget *w);

// Whether a wheel event may change `w`: it has the focus. When it may not,
// the event is marked ignored and the caller returns without handling it.
FORMKIT_EXPORT bool wheelMayChange(QWidget *w, QWheelEvent *e);

} // namespace fk
