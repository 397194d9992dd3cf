#pragma once
// Icons made once per process: the glyphs the kit draws and the style's
// standard icons are the same in every window, and making them (painting
// the pixmaps, reading the style's pictures) was a large part of making a
// window. The cache belongs to the application object and goes with it.
#include "formkit/Export.h"

#include <QIcon>
#include <QStyle>

#include <functional>

class QWidget;

namespace fk {

// The icon kept under `key`, made by `make` the first time it is asked for.
FORMKIT_EXPORT QIcon cachedIcon(const QString &key, const std::function<QIcon()> &make);
// The style's standard icon for w, made once per style and kind.
FORMKIT_EXPORT QIcon standardIcon(const QWidget *w, QStyle::StandardPixmap sp);

} // namespace fk
