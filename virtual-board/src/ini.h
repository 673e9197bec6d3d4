// SimpleIni as each build finds it: Debian's package goes with its ICU
// converter and its library; the builds without that library (32-bit,
// Windows) take the header alone, its implementation included, which needs
// no converter for 8-bit text.
#ifndef VB_INI_H
#define VB_INI_H

#if defined(VB_INI_HEADER_ONLY)
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#else
#define SI_CONVERT_ICU
#endif
#include <SimpleIni.h>

#endif
