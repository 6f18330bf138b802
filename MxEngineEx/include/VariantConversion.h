// Numbers and texts in and out of variants, as every framework part reads and writes variables: a number
// becomes a variant of the type a reader asks for, a variant of any type gives its number, and a variant
// becomes the text under which a framework variable is kept (and back).
#pragma once

#include <string>
#include <string_view>

#include "platform/variant/Variant.h"

// Integers give their value (unsigned and 64-bit ones their low 32 bits), floats are truncated toward zero,
// texts read as their leading integer, booleans as 1 or 0; any other type gives 0.
int VariantToInt(const mx::Variant& value);
// Integers and floats as float, texts read as their leading number, booleans as 1.0 or 0.0; any other type
// gives 0.0.
float VariantToFloat(const mx::Variant& value);

// A variant of type type holding the number: integer types get it truncated toward zero (sign-extended over
// the value field), VT_R4 and VT_R8 as they are, VT_BSTR its text, VT_BOOL VARIANT_TRUE for anything but 0
// (NaN included); any other type is set with a zero value.
mx::Variant VariantFromFloat(float x, mx::VARTYPE type);
mx::Variant VariantFromInt(int v, mx::VARTYPE type);

// The shortest text that reads back as exactly the same number ("1.9", "0.123456789", "1e+20"). Readers of
// the "%g" texts of older settings read these alike.
std::wstring NumberText(float x);
std::wstring NumberText(double x);

// The text a framework variable is kept as: a text as it is, integers in decimal, floats as NumberText,
// booleans as 1 or 0; any other type gives the empty text.
std::wstring VariantToText(const mx::Variant& value);
// A variant of type type from a kept text: the text's leading integer for the integer types VT_I2, VT_I4 and
// VT_I1 to VT_INT, its leading number for VT_R4 and VT_R8, the text for VT_BSTR, true for a non-zero leading
// integer for VT_BOOL; any other type (VT_UINT among them) is set with a zero value.
mx::Variant TextToVariant(std::wstring_view text, mx::VARTYPE type);
