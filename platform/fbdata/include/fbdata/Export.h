/*
 * Exports the marked symbols where FBDATA_LIBRARY is defined, imports them elsewhere.
 */
#pragma once
#include <QtGlobal>

#if defined(FBDATA_LIBRARY)
#define FBDATA_EXPORT Q_DECL_EXPORT
#else
#define FBDATA_EXPORT Q_DECL_IMPORT
#endif
