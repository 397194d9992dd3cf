/*
 * Exports the marked symbols where FORMKIT_LIBRARY is defined, imports them elsewhere.
 */
#pragma once
#include <QtGlobal>

#if defined(FORMKIT_LIBRARY)
#define FORMKIT_EXPORT Q_DECL_EXPORT
#else
#define FORMKIT_EXPORT Q_DECL_IMPORT
#endif
