#pragma once
// Fonts: a face from the fonts installed with the system (DejaVu) at a size in
// points, with the metrics that text layout and labels measure with.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

namespace detail {
struct FontFace;
}

// The families text can be set in: each maps to one DejaVu family.
enum class FontFamily { SansSerif, Serif, Monospace };

struct FontTraits {
  FontFamily family = FontFamily::SansSerif;
  bool bold = false;
  bool italic = false;
};

// A value: copies share the loaded face. Every font the platform names maps
// to one of two faces, regular and bold, of the DejaVu Sans family, so that
// metrics are the same on every machine that has the package installed. Web
// content also reaches the serif and monospaced families and their italics.
class Font {
 public:
  // The platform's standard sizes.
  static constexpr double kSystemFontSize = 14;
  static constexpr double kLabelFontSize = 17;
  static constexpr double kButtonFontSize = 15;

  static Font systemFontOfSize(double pointSize);
  static Font boldSystemFontOfSize(double pointSize);
  // The font of a text style ("UICTFontTextStyleBody", …) at the default text
  // size (there is no user setting to follow here); the body font for a
  // style it does not know.
  static Font preferredFontForTextStyle(std::string_view textStyle);
  // A font by the platform's name ("Helvetica-Bold", "HelveticaNeue",
  // "Arial-BoldMT", "DejaVuSans"): names ending in "-Bold" (or "-BoldMT",
  // "-Black", "-Heavy") get the bold face, others the regular one. Absent for
  // an empty name or a size that is not positive and finite.
  static std::optional<Font> fontWithName(std::string_view name, double pointSize);
  // The face of a family with the given weight and slant; a size that is not
  // positive and finite reads as the system font size.
  static Font fontWithTraits(const FontTraits& traits, double pointSize);

  const std::string& fontName() const { return name_; }
  double pointSize() const { return pointSize_; }
  bool isBold() const;
  bool isItalic() const;
  // The same face at another size (not below 0.5).
  Font fontWithSize(double pointSize) const;

  // Distances from the baseline: ascender up (positive), descender down
  // (negative), as the platform reports them; lineHeight is the distance
  // between two baselines.
  double ascender() const;
  double descender() const;
  double lineHeight() const;

  bool operator==(const Font& other) const;

  // For the graphics module's drawing code.
  const std::shared_ptr<detail::FontFace>& face() const { return face_; }

 private:
  Font(std::string name, double pointSize, std::shared_ptr<detail::FontFace> face);

  std::string name_;
  double pointSize_;
  std::shared_ptr<detail::FontFace> face_;
};

}  // namespace plat
