#pragma once
// Window fonts and sizes designed at 96 dots per inch.
#include "formkit/Export.h"

#include <QFont>
#include <QString>

class QWidget;

namespace fk {

// Maps the Windows face names the layouts use ("宋体", "SimSun", "新宋体",
// "黑体") to installed CJK faces (Noto Serif CJK SC / Noto Sans CJK SC,
// falling back on any installed face with Chinese glyphs). Idempotent;
// call once after the QApplication exists.
FORMKIT_EXPORT void installFontSubstitutions();

// The CJK face "宋体" resolves to after installFontSubstitutions(), or ""
// when none is installed.
FORMKIT_EXPORT QString songtiSubstitute();

// A font of the given family that is `pixelsAt96` pixels high on a 96 dpi
// screen; it is sized in points, so that it grows with the screen's dpi.
FORMKIT_EXPORT QFont designFont(const QString &family = QStringLiteral("宋体"), int pixelsAt96 = 12);

// Scale factor from design pixels (96 dpi) to device-independent pixels of
// the screen w is on (the primary screen without w).
FORMKIT_EXPORT double designScale(const QWidget *w = nullptr);
// A length in design pixels at 96 dpi, in device-independent pixels.
FORMKIT_EXPORT int dp(int designPixels, const QWidget *w = nullptr);

} // namespace fk
