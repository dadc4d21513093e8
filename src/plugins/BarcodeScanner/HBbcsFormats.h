#pragma once
// The barcode formats the scanner looks for, by the numbers the page's
// answers are named from (1 QR code to 9 interleaved two of five), and the
// names the page receives.

#include <string>

// The formats searched for, in this order.
inline constexpr int kHBbcsFirstFormat = 1;
inline constexpr int kHBbcsLastFormat = 9;

// "QR_CODE" for 1 … "ITF" for 9; "???" for any other number.
std::string HBbcsFormatName(int format);
