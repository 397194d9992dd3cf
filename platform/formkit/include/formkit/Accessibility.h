#pragma once
// Pairs a label with the control it names, for the keyboard and for screen
// readers.
//
// A screen reader on Linux finds a control's label through the "labelled by"
// relation, which Qt builds from a QLabel whose buddy is the control and
// that is a sibling of it (same parent widget). Combo boxes are named there
// by their current text, so for them the relation is the only way their
// label is announced. Labels made for pairing therefore sit in the same
// parent as their control; the red star of a required field is part of the
// label's own (rich) text, and the control's accessible description says
// that the field is required or read-only.
#include "formkit/Export.h"

#include <QString>

class QLabel;
class QWidget;

namespace fk {

// The label's text as a name: without the required-field star, accelerator
// ampersands and line breaks ("所在省(自治\n区、直辖市)" gives
// "所在省(自治区、直辖市)").
FORMKIT_EXPORT QString accessibleLabelText(const QString &labelText);

// The text a label shows, as rich text: line breaks kept, and for a required
// field a red "*" immediately before the text.
FORMKIT_EXPORT QString fieldLabelMarkup(const QString &text, bool required);

// What a screen reader reads after a control's name: "必填项" for a
// required field, "只读" for a read-only one ("必填项，只读" for both).
FORMKIT_EXPORT QString accessibleStateText(bool required, bool readOnly);

// Makes control the label's buddy, gives control and label the label's text
// (as accessibleLabelText gives it) as their accessible names, and describes
// the control as required when asked to. The label should be a sibling of
// the control for the "labelled by" relation to be reported.
FORMKIT_EXPORT void pairLabel(QLabel *label, QWidget *control, bool required = false);
// The same with the label's text given as plain text by the caller that
// made its rich text, which is then not parsed again.
FORMKIT_EXPORT void pairLabel(QLabel *label, QWidget *control, bool required, const QString &plainText);

// Keeps the control's accessible description in step with its read-only
// state (called by applyReadOnlyLook; the required flag comes from
// pairLabel).
FORMKIT_EXPORT void describeReadOnly(QWidget *control, bool readOnly);

} // namespace fk
