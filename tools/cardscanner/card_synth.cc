#include "card_synth.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "cardscanner/core/cs_card_number.h"
#include "cardscanner/core/cs_edges.h"
#include "cardscanner/core/cs_recognition.h"
#include "cardscanner/gpu/cs_context.h"

namespace cardsynth {

const char* reliefName(Relief relief) {
  switch (relief) {
    case Relief::TippedDark: return "tipped dark";
    case Relief::TippedLight: return "tipped light";
    case Relief::Silver: return "silver";
    case Relief::Gold: return "gold";
    case Relief::ReliefOnly: return "relief only";
    case Relief::Flat: return "flat printed";
    case Relief::WornTips: return "worn tips";
  }
  return "?";
}

namespace {

constexpr int kW = kCsCardWidth;
constexpr int kH = kCsCardHeight;
constexpr double kPi = 3.14159265358979323846;

// An A8 drawing surface, read back as a float coverage mask 0..1.
class MaskCanvas {
 public:
  MaskCanvas(int width, int height) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cr_ = cairo_create(surface_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
  }
  ~MaskCanvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  MaskCanvas(const MaskCanvas&) = delete;
  MaskCanvas& operator=(const MaskCanvas&) = delete;

  cairo_t* cr() { return cr_; }

  cv::Mat mask() {
    cairo_surface_flush(surface_);
    cv::Mat a8(cairo_image_surface_get_height(surface_), cairo_image_surface_get_width(surface_), CV_8UC1,
               cairo_image_surface_get_data(surface_), cairo_image_surface_get_stride(surface_));
    cv::Mat result;
    a8.convertTo(result, CV_32F, 1.0 / 255);
    return result;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// Draws `text` so that its ink box is centred on (cx, cy).
void drawCentred(cairo_t* cr, const std::string& text, double cx, double cy) {
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  cairo_move_to(cr, cx - ext.x_bearing - ext.width / 2, cy - ext.y_bearing - ext.height / 2);
  cairo_show_text(cr, text.c_str());
}

// How one card's digits depart from their typeface: a horizontal stretch, a
// slant (the shift of the top against the bottom, per row of height) and an
// outline stroke that emboldens them, in pixels.
struct GlyphStyle {
  double widthScale = 1;
  double slant = 0;
  double bolden = 0;
  bool plain() const { return widthScale == 1 && slant == 0 && bolden == 0; }
};

// Draws `text` in `style` so that its ink box, before the slant, is centred
// on (cx, cy).
void drawStyled(cairo_t* cr, const std::string& text, double cx, double cy, const GlyphStyle& style) {
  if (style.plain()) {
    drawCentred(cr, text, cx, cy);
    return;
  }
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_matrix_t shape;
  cairo_matrix_init(&shape, style.widthScale, 0, -style.slant, 1, 0, 0);
  cairo_transform(cr, &shape);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  cairo_move_to(cr, -ext.x_bearing - ext.width / 2, -ext.y_bearing - ext.height / 2);
  cairo_text_path(cr, text.c_str());
  cairo_fill_preserve(cr);
  if (style.bolden > 0) {
    cairo_identity_matrix(cr);  // an even stroke, whatever the stretch
    cairo_set_line_width(cr, style.bolden);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  } else {
    cairo_new_path(cr);
  }
  cairo_restore(cr);
}

// Moves every pixel of `mask` by a smooth random displacement of about
// `amount` pixels that changes over `scale` pixels: the small irregular
// bends that set one digit design apart from another.
void warpGently(cv::Mat& mask, cv::RNG& stream, double amount, double scale) {
  cv::Size coarse(std::max(2, static_cast<int>(mask.cols / scale)), std::max(2, static_cast<int>(mask.rows / scale)));
  cv::Mat shiftX(coarse, CV_32F), shiftY(coarse, CV_32F);
  stream.fill(shiftX, cv::RNG::NORMAL, 0, amount);
  stream.fill(shiftY, cv::RNG::NORMAL, 0, amount);
  cv::resize(shiftX, shiftX, mask.size(), 0, 0, cv::INTER_CUBIC);
  cv::resize(shiftY, shiftY, mask.size(), 0, 0, cv::INTER_CUBIC);
  for (int y = 0; y < mask.rows; ++y) {
    float* sx = shiftX.ptr<float>(y);
    float* sy = shiftY.ptr<float>(y);
    for (int x = 0; x < mask.cols; ++x) {
      sx[x] += static_cast<float>(x);
      sy[x] += static_cast<float>(y);
    }
  }
  cv::Mat warped;
  cv::remap(mask, warped, shiftX, shiftY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  mask = warped;
}

// The font size at which the digits are `height` pixels tall and the widest
// of them at most `maxWidth` wide; the height they then have goes into
// `drawnHeight` when set.
double sizeForDigitHeight(cairo_t* cr, double height, double maxWidth, double* drawnHeight = nullptr) {
  cairo_set_font_size(cr, 100);
  double tallest = 1, widest = 1;
  for (char digit = '0'; digit <= '9'; ++digit) {
    cairo_text_extents_t ext;
    const char text[2] = {digit, 0};
    cairo_text_extents(cr, text, &ext);
    tallest = std::max(tallest, ext.height);
    widest = std::max(widest, ext.width);
  }
  double size = 100 * height / tallest;
  if (widest * size / 100 > maxWidth) size = 100 * maxWidth / widest;
  if (drawnHeight != nullptr) *drawnHeight = tallest * size / 100;
  return size;
}

void printFlat(cv::Mat& face, const cv::Mat& mask, double ink) {
  for (int y = 0; y < face.rows; ++y) {
    float* f = face.ptr<float>(y);
    const float* m = mask.ptr<float>(y);
    for (int x = 0; x < face.cols; ++x) f[x] = f[x] * (1 - m[x]) + static_cast<float>(ink) * m[x];
  }
}

IplImagePtr toIpl(const cv::Mat& grey8) {
  IplImagePtr image = imv_adopt_image(cvCreateImage(cvSize(grey8.cols, grey8.rows), IPL_DEPTH_8U, 1));
  cv::Mat view = cv::cvarrToMat(image.get());
  grey8.copyTo(view);
  return image;
}

const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The top row of a mark `extent` rows tall that sits `gap` rows above or below
// the number, into the strip's margins at most: the digits never reach above
// the strip's third row nor below its 25th, and issuers keep holograms and
// brand marks off the embossed number.
int topBesideNumber(int stripY, int extent, bool above, int gap) {
  return above ? stripY + 2 - gap - extent : stripY + 25 + gap;
}

// Cairo keeps one cache of scaled fonts for the whole process, and drawing
// text from several threads at once now and then trips its own assertions
// (a font released while another thread holds its glyph cache). Every use of
// fonts, from selecting a face to releasing a canvas or a face, holds this.
std::mutex& fontLock() {
  static std::mutex lock;
  return lock;
}

void doneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

}  // namespace

// The typefaces' font files, opened once per generator (FreeType and cairo's
// FreeType faces are not shared between threads).
class Generator::Fonts {
 public:
  explicit Fonts(const std::vector<Typeface>& typefaces) {
    std::lock_guard<std::mutex> fonts(fontLock());
    if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType does not start");
    static cairo_user_data_key_t key;
    for (const Typeface& typeface : typefaces) {
      FT_Face face = nullptr;
      if (FT_New_Face(library_, typeface.file.c_str(), 0, &face) != 0) {
        throw std::runtime_error("typeface \"" + typeface.face + "\": cannot load " + typeface.file +
                                 " (run scripts/setup.sh tools)");
      }
      cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
      cairo_font_face_set_user_data(cairoFace, &key, face, doneFace);
      faces_.push_back(cairoFace);
    }
  }
  // The FreeType library itself is left to the process's end: cairo may keep
  // a face in its font cache after we let go of it, and closes it later.
  ~Fonts() {
    std::lock_guard<std::mutex> fonts(fontLock());
    for (cairo_font_face_t* face : faces_) cairo_font_face_destroy(face);
  }
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  void select(cairo_t* cr, size_t typeface) const { cairo_set_font_face(cr, faces_[typeface]); }

 private:
  FT_Library library_ = nullptr;
  std::vector<cairo_font_face_t*> faces_;
};

Generator::Generator(std::vector<Typeface> typefaces, uint64_t seed)
    : typefaces_(std::move(typefaces)), random_(seed) {
  if (typefaces_.empty()) throw std::invalid_argument("no typefaces given");
  std::map<std::string, size_t> familyIndex;
  for (size_t i = 0; i < typefaces_.size(); ++i) {
    auto [entry, added] = familyIndex.emplace(typefaces_[i].family, families_.size());
    if (added) families_.emplace_back();
    families_[entry->second].push_back(i);
  }
  fonts_ = std::make_unique<Fonts>(typefaces_);
}

Generator::~Generator() = default;

void Generator::fillNormal(cv::Mat& values, double mean, double spread) {
  // From the generator's own stream: OpenCV's shared generator would make a
  // card depend on what its thread drew before.
  cv::RNG stream(random_());
  stream.fill(values, cv::RNG::NORMAL, mean, spread);
}

double Generator::uniform(double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random_);
}

int Generator::uniformInt(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

std::string Generator::nextNumber(bool fifteenDigits) {
  size_t length = fifteenDigits ? 15 : 16;
  for (;;) {
    std::vector<uint8_t> digits(length);
    static const uint8_t kFirst16[] = {3, 4, 4, 4, 5, 5, 5, 6, 6, 8};
    digits[0] = fifteenDigits ? 3 : kFirst16[uniformInt(0, 9)];
    if (fifteenDigits) digits[1] = uniformInt(0, 1) == 0 ? 4 : 7;
    for (size_t i = fifteenDigits ? 2 : 1; i + 1 < length; ++i) digits[i] = static_cast<uint8_t>(uniformInt(0, 9));
    for (uint8_t check = 0; check < 10; ++check) {
      digits[length - 1] = check;
      if (cs_passes_luhn_checksum(digits.data(), length)) break;
    }
    if (cs_card_info_for_number(digits.data(), length, false).card_type < CsCardTypeAmex) continue;
    std::string text;
    for (uint8_t d : digits) text.push_back(static_cast<char>('0' + d));
    return text;
  }
}

namespace {

// Smooth random structure at several scales, mean 0 and roughly unit spread:
// the shapes of a photograph printed on a card.
cv::Mat fractalNoise(std::mt19937_64& random, int width, int height, double roughness, int finestCells = 96) {
  cv::Mat total = cv::Mat::zeros(height, width, CV_32F);
  double amplitude = 1, sum = 0;
  for (int cells = 3; cells <= finestCells; cells *= 2) {
    cv::Mat coarse(std::max(2, cells * height / width), cells, CV_32F);
    std::normal_distribution<float> draw(0, 1);
    for (int y = 0; y < coarse.rows; ++y) {
      for (int x = 0; x < coarse.cols; ++x) coarse.at<float>(y, x) = draw(random);
    }
    cv::Mat layer;
    cv::resize(coarse, layer, total.size(), 0, 0, cv::INTER_CUBIC);
    total += layer * amplitude;
    sum += amplitude;
    amplitude *= roughness;
  }
  return total / sum;
}

}  // namespace

Card Generator::nextCard() {
  Card card;
  card.layout = uniformInt(0, 2) == 0 ? 2 : 1;
  card.number = nextNumber(card.layout == 2);
  const std::vector<size_t>& family = families_[static_cast<size_t>(uniformInt(0, static_cast<int>(families_.size()) - 1))];
  card.typeface = family[static_cast<size_t>(uniformInt(0, static_cast<int>(family.size()) - 1))];
  card.relief = static_cast<Relief>(uniformInt(0, kReliefStyles - 1));
  const CsLayoutPattern& pattern = cs_layout_patterns[card.layout];

  // Background: plain, a gradient, or a photograph-like texture.
  double level = uniform(40, 215);
  cv::Mat face(kH, kW, CV_32F, cv::Scalar(level));
  int background = uniformInt(0, 2);
  if (background == 1) {
    double gx = uniform(-90, 90) / kW, gy = uniform(-60, 60) / kH;
    for (int y = 0; y < kH; ++y) {
      float* row = face.ptr<float>(y);
      for (int x = 0; x < kW; ++x) row[x] += static_cast<float>(gx * (x - kW / 2.0) + gy * (y - kH / 2.0));
    }
  } else if (background == 2) {
    cv::Mat texture = fractalNoise(random_, kW, kH, uniform(0.45, 0.8), chance(0.5) ? 48 : 96);
    face += texture * uniform(10, 40);
    if (chance(0.4)) {
      // Waves and streaks, as in marble, water or fabric.
      double u = uniform(6, 40), v = uniform(6, 40), amp = uniform(5, 18), warp = uniform(0, 4);
      for (int y = 0; y < kH; ++y) {
        float* row = face.ptr<float>(y);
        const float* t = texture.ptr<float>(y);
        for (int x = 0; x < kW; ++x) row[x] += static_cast<float>(amp * std::sin(x / u + y / v + warp * t[x]));
      }
    }
  }
  int blobs = uniformInt(0, 4);
  for (int i = 0; i < blobs; ++i) {
    cv::Mat blob = cv::Mat::zeros(kH, kW, CV_32F);
    cv::Point centre(uniformInt(20, kW - 20), uniformInt(20, kH - 20));
    if (uniformInt(0, 1) == 0) {
      cv::circle(blob, centre, uniformInt(15, 120), cv::Scalar(1), -1, cv::LINE_AA);
    } else {
      cv::rectangle(blob, cv::Rect(centre.x - uniformInt(10, 100), centre.y - uniformInt(5, 60), uniformInt(20, 200),
                                   uniformInt(10, 120)),
                    cv::Scalar(1), -1, cv::LINE_AA);
    }
    cv::GaussianBlur(blob, blob, cv::Size(0, 0), uniform(0.8, 12));
    face += blob * uniform(-35, 35);
  }

  // The number's placement.
  card.pitch = static_cast<float>(uniform(17.3, 19.6));
  int lastSlot = card.layout == 1 ? 18 : 16;
  int maxOffset = 427 - kCsCellWidth - static_cast<int>(lrintf(card.pitch * lastSlot)) - 4;
  int offset = uniformInt(std::min(14, maxOffset), std::max(14, maxOffset));
  card.stripY = uniformInt(136, 182);
  for (int slot = 0; slot < pattern.n_slots; ++slot) {
    if (pattern.pattern[slot] == 1) {
      card.xOffsets.push_back(static_cast<int>(lrintf(card.pitch * static_cast<float>(slot))) + offset);
    }
  }

  // A hologram: fine diffraction stripes in a patch beside the number's right
  // end, just above or below the digits (embossing would crush the foil).
  if (chance(0.3)) {
    int width = uniformInt(50, 95), height = uniformInt(35, 60);
    const bool above = chance(0.5);
    int top = topBesideNumber(card.stripY, height, above, uniformInt(0, 8));
    // Near the card's edge the patch is cut short rather than moved, so that
    // it never reaches the digits.
    const int first = std::max(top, 10), last = std::min(top + height, kH - 10);
    cv::Rect patch(uniformInt(220, kW - 12 - width), first, width, last - first);
    cv::Mat shape = cv::Mat::zeros(kH, kW, CV_32F);
    if (chance(0.5)) {
      cv::rectangle(shape, patch, cv::Scalar(1), -1, cv::LINE_AA);
    } else {
      cv::ellipse(shape, cv::Point(patch.x + width / 2, patch.y + patch.height / 2),
                  cv::Size(width / 2, patch.height / 2), 0, 0, 360, cv::Scalar(1), -1, cv::LINE_AA);
    }
    cv::GaussianBlur(shape, shape, cv::Size(0, 0), 1.0);
    cv::Mat swirl = fractalNoise(random_, kW, kH, 0.6);
    double angle = uniform(0, kPi), wavelength = uniform(2.2, 7), bend = uniform(1, 6);
    double amp = uniform(25, 70);
    for (int y = patch.y; y < patch.y + patch.height; ++y) {
      float* row = face.ptr<float>(y);
      const float* s = shape.ptr<float>(y);
      const float* n = swirl.ptr<float>(y);
      for (int x = patch.x; x < patch.x + width; ++x) {
        double phase = 2 * kPi * (x * std::cos(angle) + y * std::sin(angle)) / wavelength + bend * n[x];
        row[x] += static_cast<float>(s[x] * amp * std::sin(phase));
      }
    }
  }

  // A chip above the number, sometimes.
  if (uniformInt(0, 2) > 0) {
    int cx = uniformInt(30, 80), cy = uniformInt(70, std::max(71, card.stripY - 55));
    double chipLevel = level + uniform(-60, 60);
    cv::Rect chip(cx, cy, uniformInt(45, 60), uniformInt(34, 44));
    cv::rectangle(face, chip, cv::Scalar(chipLevel), -1, cv::LINE_AA);
    for (int k = 1; k < 4; ++k) {
      cv::line(face, cv::Point(chip.x, chip.y + k * chip.height / 4),
               cv::Point(chip.x + chip.width, chip.y + k * chip.height / 4), cv::Scalar(chipLevel - 30), 1,
               cv::LINE_AA);
    }
  }

  // Printed distractors: a bank name at the top, small print, and logos,
  // some of them close to the number.
  {
    std::lock_guard<std::mutex> fonts(fontLock());
    MaskCanvas canvas(kW, kH);
    cairo_t* cr = canvas.cr();
    fonts_->select(cr, static_cast<size_t>(uniformInt(0, static_cast<int>(typefaces_.size()) - 1)));
    std::string bank;
    int letters = uniformInt(3, 11);
    for (int i = 0; i < letters; ++i) bank.push_back(kLetters[uniformInt(0, 25)]);
    cairo_set_font_size(cr, uniform(16, 34));
    cairo_move_to(cr, uniform(18, 180), uniform(40, 70));
    cairo_show_text(cr, bank.c_str());
    if (uniformInt(0, 1) == 0) {
      cairo_set_font_size(cr, uniform(7, 10));
      std::string small;
      for (int i = 0; i < uniformInt(10, 40); ++i) small.push_back(i % 6 == 5 ? ' ' : kLetters[uniformInt(0, 25)]);
      cairo_move_to(cr, uniform(15, 60), uniform(card.stripY + 34, 258));
      cairo_show_text(cr, small.c_str());
    }
    cv::Mat mask = canvas.mask();
    printFlat(face, mask, level + (uniformInt(0, 1) ? 1 : -1) * uniform(40, 110));
  }
  if (chance(0.5)) {
    double logo = level + uniform(-70, 70);
    bool nearNumber = chance(0.5);
    int lx = uniformInt(300, 380);
    int radius = uniformInt(12, 22);
    int ly = 0;
    if (nearNumber) {
      const bool below = chance(0.5);
      ly = topBesideNumber(card.stripY, 2 * radius, !below, uniformInt(0, 8)) + radius;
    } else {
      ly = uniformInt(205, 235);
    }
    cv::circle(face, cv::Point(lx, ly), radius, cv::Scalar(logo), -1, cv::LINE_AA);
    cv::circle(face, cv::Point(lx + radius + uniformInt(0, 8), ly), radius, cv::Scalar(logo + uniform(-30, 30)), -1,
               cv::LINE_AA);
  }

  // Keep the face a little apart from the border so the card's outline stays
  // the strongest straight edge near the guide.
  {
    cv::Mat inner = face(cv::Rect(8, 8, kW - 16, kH - 16));
    cv::threshold(inner, inner, 250, 250, cv::THRESH_TRUNC);
    cv::max(inner, 5, inner);
  }

  // The number, then the expiry and the holder's name, in the card's face.
  cv::Mat mask;
  {
    std::lock_guard<std::mutex> fonts(fontLock());
    MaskCanvas canvas(kW, kH);
    cairo_t* cr = canvas.cr();
    fonts_->select(cr, card.typeface);
    // Embossed numbers keep to the standard's character height (4.32 mm,
    // about 21.6 rows here, give or take 1.9); printed ones may be smaller.
    double digitHeight = card.relief == Relief::Flat ? uniform(15.5, 23.5) : uniform(18.5, 23.5);
    GlyphStyle style;
    if (variedGlyphs_) {
      style.widthScale = uniform(0.8, 1.2);
      style.slant = chance(0.5) ? uniform(-0.15, 0.15) : 0;
      style.bolden = chance(0.4) ? uniform(0.4, 0.1 * digitHeight) : 0;
    }
    // A face too wide for the pitch is drawn smaller: the labels take the
    // height the digits really have.
    cairo_set_font_size(cr, sizeForDigitHeight(cr, digitHeight, std::min(16.5, card.pitch - 2.0) / style.widthScale,
                                               &digitHeight));
    card.digitHeight = static_cast<float>(digitHeight);
    double cy = card.stripY + 13.5 + uniform(-1.0, 1.0);
    card.digitTop = static_cast<float>(cy - card.stripY - digitHeight / 2);
    double slope = uniform(-0.006, 0.006);  // a number not quite level on the card
    for (size_t i = 0; i < card.xOffsets.size(); ++i) {
      double cx = card.xOffsets[i] + 9.5 + uniform(-0.5, 0.5);
      drawStyled(cr, std::string(1, card.number[i]), cx, cy + slope * (cx - kW / 2.0) + uniform(-0.3, 0.3), style);
    }
    double small = digitHeight * uniform(0.55, 0.75);
    cairo_set_font_size(cr, sizeForDigitHeight(cr, small, 12));
    int expiryY = card.stripY + 27 + uniformInt(6, 14);
    if (expiryY + small < 262 && uniformInt(0, 3) > 0) {
      char expiry[8];
      std::snprintf(expiry, sizeof expiry, "%02d/%02d", uniformInt(1, 12), uniformInt(0, 99));
      drawCentred(cr, expiry, uniform(150, 280), expiryY + small / 2);
    }
    int nameY = expiryY + static_cast<int>(small) + uniformInt(4, 10);
    if (nameY + small < 264 && uniformInt(0, 3) > 0) {
      std::string name;
      int length = uniformInt(8, 22);
      for (int i = 0; i < length; ++i) name.push_back(i > 2 && uniformInt(0, 6) == 0 ? ' ' : kLetters[uniformInt(0, 25)]);
      cairo_move_to(cr, uniform(18, 50), nameY + small);
      cairo_show_text(cr, name.c_str());
    }
    mask = canvas.mask();
  }
  if (variedGlyphs_ && chance(0.6)) {
    cv::RNG stream(random_());
    warpGently(mask, stream, uniform(0.3, 1.0), uniform(4, 8));
  }
  // Embossing rounds and thickens the strokes a little, or thins them.
  cv::GaussianBlur(mask, mask, cv::Size(0, 0), uniform(0.4, 1.0));
  if (chance(0.5)) {
    double gain = uniform(1.2, 2.2), shift = uniform(-0.25, 0.3);
    mask = (mask - 0.5) * gain + 0.5 + shift;
    cv::max(mask, 0, mask);
    cv::min(mask, 1, mask);
  }

  if (card.relief == Relief::Flat) {
    double ink = level > 128 ? uniform(5, level - 70) : uniform(level + 70, 250);
    printFlat(face, mask, ink);
  } else {
    // Raised characters: their slopes facing the light are brighter, those
    // turned away darker; the light comes from any side, mostly from above.
    cv::Mat height;
    cv::GaussianBlur(mask, height, cv::Size(0, 0), uniform(0.7, 1.4));
    cv::Mat dx, dy;
    cv::Sobel(height, dx, CV_32F, 1, 0, 3, 0.25);
    cv::Sobel(height, dy, CV_32F, 0, 1, 3, 0.25);
    double light = chance(0.6) ? uniform(-0.75 * kPi, -0.25 * kPi) : uniform(-kPi, kPi);  // screen y points down
    double lx = std::cos(light), ly = std::sin(light);
    // Where a worn top has lost its colour only the relief shows, as strong
    // as on a card that never had a coloured top.
    const bool bare = card.relief == Relief::ReliefOnly || card.relief == Relief::WornTips;
    double relief = bare ? uniform(60, 140) : uniform(25, 90);
    card.reliefDepth = static_cast<float>(relief);
    // The characters' walls also turn away from the light around the card,
    // so their outline darkens whatever the light's direction: more so for
    // steep embossing under diffuse light, hardly at all under one bright
    // lamp.
    double walls = chance(0.7) ? uniform(0.3, 1.2) : 0;
    cv::Mat slope = -(dx * lx + dy * ly) * relief - (dx.mul(dx) + dy.mul(dy)) * (relief * walls);

    double tipShare = 0, tipBase = 0, sheen = 0;
    switch (card.relief) {
      case Relief::TippedDark: tipShare = uniform(0.55, 1.0); tipBase = uniform(5, 70); break;
      case Relief::TippedLight: tipShare = uniform(0.55, 1.0); tipBase = uniform(195, 250); break;
      case Relief::Silver: tipShare = uniform(0.6, 1.0); tipBase = uniform(160, 225); sheen = uniform(15, 40); break;
      case Relief::Gold: tipShare = uniform(0.6, 1.0); tipBase = uniform(110, 175); sheen = uniform(15, 35); break;
      case Relief::WornTips:
        tipShare = uniform(0.6, 1.0);
        tipBase = chance(0.5) ? uniform(5, 70) : uniform(185, 250);
        break;
      default: break;
    }
    // Issuers keep the number legible: a coloured top stands apart from the
    // plastic around it.
    if (tipShare > 0) {
      double around = cv::mean(face(cv::Rect(0, card.stripY, kW, kCsStripHeight)))[0];
      if (std::fabs(tipBase - around) < 50) tipBase = around > 128 ? around - uniform(50, 90) : around + uniform(50, 90);
      tipBase = std::clamp(tipBase, 0.0, 255.0);
    }
    cv::Mat wear;
    if (card.relief == Relief::WornTips) {
      wear = fractalNoise(random_, kW, kH, 0.7) * 1.6 + uniform(-0.6, 0.6);
      cv::max(wear, 0, wear);
      cv::min(wear, 1, wear);
    }
    double sheenPeriod = uniform(25, 90), sheenPhase = uniform(0, 2 * kPi);
    for (int y = 0; y < kH; ++y) {
      float* f = face.ptr<float>(y);
      const float* m = mask.ptr<float>(y);
      const float* s = slope.ptr<float>(y);
      const float* w = wear.empty() ? nullptr : wear.ptr<float>(y);
      for (int x = 0; x < kW; ++x) {
        float cover = m[x] * static_cast<float>(tipShare) * (w != nullptr ? w[x] : 1.0f);
        float tip = static_cast<float>(tipBase + sheen * std::sin(x / sheenPeriod + y / 40.0 + sheenPhase));
        f[x] = f[x] * (1 - cover) + tip * cover + s[x];
      }
    }
  }

  cv::Mat grey8;
  face.convertTo(grey8, CV_8U);
  card.face = toIpl(grey8);
  return card;
}

Frame Generator::cameraFrame(const Card& card, bool upsideDown) {
  constexpr int kScale = 2;  // drawn at twice the size, then reduced: smooth card edges
  cv::Mat faceMat = cv::cvarrToMat(card.face.get());
  cv::Mat source;
  if (upsideDown) {
    cv::flip(faceMat, source, -1);
  } else {
    source = faceMat;
  }
  cv::Scalar borderMean = cv::mean(source(cv::Rect(0, 0, kW, 10))) + cv::mean(source(cv::Rect(0, kH - 10, kW, 10)));
  double edgeLevel = borderMean[0] / 2;
  double background = edgeLevel > 128 ? edgeLevel - uniform(40, 90) : edgeLevel + uniform(40, 90);

  cv::Mat frame(480 * kScale, 640 * kScale, CV_8U);
  cv::Mat field(480 / 8, 640 / 8, CV_32F);
  fillNormal(field, background, uniform(2, 10));
  cv::Mat fieldLarge;
  cv::resize(field, fieldLarge, frame.size(), 0, 0, cv::INTER_CUBIC);
  fieldLarge.convertTo(frame, CV_8U);

  // The landscape guide's corners, moved, scaled, turned and nudged.
  double cx = 319.5 + uniform(-5, 5), cy = 239.5 + uniform(-5, 5);
  double scale = uniform(0.975, 1.02);
  double angle = uniform(-1.5, 1.5) * kPi / 180;
  double halfW = 213.5 * scale, halfH = 134.5 * scale;
  cv::Point2f corners[4];
  const double ux[4] = {-1, 1, -1, 1}, uy[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    double x = ux[i] * halfW, y = uy[i] * halfH;
    double fx = cx + std::cos(angle) * x - std::sin(angle) * y + uniform(-3.5, 3.5);
    double fy = cy + std::sin(angle) * x + std::cos(angle) * y + uniform(-3.5, 3.5);
    corners[i] = cv::Point2f(static_cast<float>(fx * kScale), static_cast<float>(fy * kScale));
  }
  cv::Point2f cardCorners[4] = {{0, 0}, {static_cast<float>(kW), 0}, {0, static_cast<float>(kH)},
                                {static_cast<float>(kW), static_cast<float>(kH)}};
  cv::Mat h = cv::getPerspectiveTransform(cardCorners, corners);
  cv::warpPerspective(source, frame, h, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

  cv::Mat reduced;
  cv::resize(frame, reduced, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
  cv::Mat picture;
  reduced.convertTo(picture, CV_32F);

  // Light on the card: a specular glare, sometimes over the number.
  if (chance(0.3)) {
    cv::Mat glare = cv::Mat::zeros(480, 640, CV_32F);
    cv::Point centre(uniformInt(120, 520), chance(0.5) ? uniformInt(250, 330) : uniformInt(120, 360));
    cv::ellipse(glare, centre, cv::Size(uniformInt(15, 110), uniformInt(8, 60)), uniform(0, 180), 0, 360,
                cv::Scalar(1), -1);
    cv::GaussianBlur(glare, glare, cv::Size(0, 0), uniform(4, 20));
    picture += glare * uniform(40, 160);
  }
  // Exposure: gain, offset and the camera's tone curve.
  {
    double gain = uniform(0.8, 1.25), offset = uniform(-15, 15), gamma = uniform(0.8, 1.25);
    picture = picture * gain + offset;
    cv::max(picture, 0, picture);
    cv::min(picture, 255, picture);
    picture /= 255;
    cv::pow(picture, gamma, picture);
    picture *= 255;
  }
  // Vignetting: darker towards the frame's corners.
  if (chance(0.5)) {
    double strength = uniform(0.1, 0.45);
    for (int y = 0; y < 480; ++y) {
      float* row = picture.ptr<float>(y);
      for (int x = 0; x < 640; ++x) {
        double r2 = ((x - 319.5) * (x - 319.5) + (y - 239.5) * (y - 239.5)) / (400.0 * 400.0);
        row[x] *= static_cast<float>(1 - strength * r2);
      }
    }
  }
  // Defocus, mostly slight; motion blur now and then.
  double sigma = chance(0.85) ? uniform(0.2, 0.6) : uniform(0.6, 1.6);
  cv::GaussianBlur(picture, picture, cv::Size(0, 0), sigma);
  if (chance(0.15)) {
    int length = uniformInt(2, 5);
    cv::Mat kernel = cv::Mat::zeros(2 * length + 1, 2 * length + 1, CV_32F);
    double direction = uniform(0, kPi);
    cv::line(kernel, cv::Point(length - static_cast<int>(std::lround(length * std::cos(direction) / 2)),
                               length - static_cast<int>(std::lround(length * std::sin(direction) / 2))),
             cv::Point(length + static_cast<int>(std::lround(length * std::cos(direction) / 2)),
                       length + static_cast<int>(std::lround(length * std::sin(direction) / 2))),
             cv::Scalar(1), 1, cv::LINE_AA);
    kernel /= cv::sum(kernel)[0];
    cv::filter2D(picture, picture, CV_32F, kernel);
  }
  // Sensor noise, stronger in the brighter parts.
  {
    double floor = uniform(1, 4), shot = uniform(0, 0.1);
    cv::Mat noise(480, 640, CV_32F);
    fillNormal(noise, 0, 1);
    cv::Mat spread;
    cv::sqrt(cv::max(picture, 0) * shot + floor * floor, spread);
    picture += noise.mul(spread);
  }
  // The camera's own sharpening, which phones apply to every picture.
  if (chance(0.85)) {
    cv::Mat soft;
    cv::GaussianBlur(picture, soft, cv::Size(0, 0), uniform(0.8, 1.5));
    picture += (picture - soft) * uniform(0.4, 1.5);
  }
  cv::Mat grey8;
  picture.convertTo(grey8, CV_8U);
  // The camera's compression: 8×8 blocks at a low quality.
  if (chance(0.35)) {
    std::vector<uint8_t> bytes;
    cv::imencode(".jpg", grey8, bytes, {cv::IMWRITE_JPEG_QUALITY, uniformInt(20, 70)});
    grey8 = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
  }

  // White balance: a tint on the flat chroma planes.
  Frame result;
  result.y = toIpl(grey8);
  result.cb = imv_adopt_image(cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1));
  result.cr = imv_adopt_image(cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 1));
  cvSet(result.cb.get(), cvScalarAll(128 + uniformInt(-12, 12)));
  cvSet(result.cr.get(), cvScalarAll(128 + uniformInt(-12, 12)));
  return result;
}

void runCardsInParallel() {
  cv::setNumThreads(1);
  setenv("LP_NUM_THREADS", "0", 0);
}

uint64_t cardSeed(uint64_t runSeed, uint64_t index) {
  // splitmix64 over the pair: neighbouring indices give unrelated streams.
  uint64_t z = runSeed * 0x9E3779B97F4A7C15ull + index + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

IplImagePtr flattenFrame(CsContext* context, const Frame& frame) {
  CsFrameEdges edges;
  CsCorners corners;
  if (!cs_detect_edges(frame.y.get(), frame.cb.get(), frame.cr.get(), 3, &edges, &corners)) return nullptr;
  IplImage* card = nullptr;
  if (!cs_transform_card(context, frame.y.get(), &corners, 3, &card)) return nullptr;
  return imv_adopt_image(card);
}

bool locateFace(const IplImage* face, const IplImage* flat, int stripY, int reach, int* dx, int* dy) {
  // The number and its surroundings, compared as edges so that the camera's
  // exposure does not count.
  cv::Rect region(20, std::max(stripY - 12, reach), kW - 40, 0);
  region.height = std::min(stripY + kCsStripHeight + 12, kH - reach) - region.y;
  auto edgesOf = [](const IplImage* image) {
    cv::Mat source = cv::cvarrToMat(image), gx, gy, magnitude;
    cv::Sobel(source, gx, CV_32F, 1, 0);
    cv::Sobel(source, gy, CV_32F, 0, 1);
    cv::magnitude(gx, gy, magnitude);
    return magnitude;
  };
  cv::Mat faceEdges = edgesOf(face), flatEdges = edgesOf(flat);
  cv::Rect window(region.x - reach, region.y - reach, region.width + 2 * reach, region.height + 2 * reach);
  cv::Mat scores;
  cv::matchTemplate(flatEdges(window), faceEdges(region), scores, cv::TM_CCOEFF_NORMED);
  double best = 0;
  cv::Point at;
  cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
  *dx = at.x - reach;
  *dy = at.y - reach;
  return best > 0.3;
}

bool writePgm(const IplImage* image, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P5\n%d %d\n255\n", image->width, image->height);
  bool ok = true;
  for (int y = 0; y < image->height && ok; ++y) {
    ok = std::fwrite(image->imageData + y * image->widthStep, 1, static_cast<size_t>(image->width), file) ==
         static_cast<size_t>(image->width);
  }
  return std::fclose(file) == 0 && ok;
}

}  // namespace cardsynth
