// The card tools' own checks: the typeface list and its split, the
// generator's reproducibility, and the location of a drawn face in a flat card
// that training labels depend on. Built with the tools (HB_BUILD_TOOLS), on a
// machine with the tools' typefaces (scripts/setup.sh tools).

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "card_synth.h"
#include "typefaces.h"

namespace {

using cardsynth::Split;
using cardsynth::Typeface;
using cardsynth::ZeroStyle;

std::string writeList(const std::string& body) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("typefaces_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                       std::to_string(std::hash<std::string>{}(body)) + ".txt"))
                         .string();
  std::ofstream(path) << body;
  return path;
}

TEST(Typefaces, DeclaredListSplitsByFamilyWithEveryZeroStyleOnBothSides) {
  std::vector<Typeface> all = cardsynth::readTypefaces(cardsynth::defaultTypefaceList());
  for (Split split : {Split::Training, Split::HeldOut}) {
    SCOPED_TRACE(cardsynth::splitName(split));
    std::set<ZeroStyle> zeros;
    std::set<std::string> families;
    for (const Typeface& typeface : cardsynth::typefacesOf(all, split)) {
      zeros.insert(typeface.zero);
      families.insert(typeface.family);
      EXPECT_TRUE(std::filesystem::exists(typeface.file)) << typeface.file;
    }
    EXPECT_EQ(zeros.size(), 3u);
    EXPECT_GE(families.size(), 10u);
  }
  std::set<std::string> files;
  for (const Typeface& typeface : all) EXPECT_TRUE(files.insert(typeface.file).second) << typeface.file;
}

TEST(Typefaces, MalformedListsAreRefusedWithTheirLine) {
  struct Case {
    const char* body;
    const char* reason;
  } cases[] = {
      {"A | training | plain | A | /a.ttf\nA | held-out | plain | A2 | /b.ttf\n", ":2: family \"A\" is in both splits"},
      {"A | testing | plain | A | /a.ttf\n", ":1: split \"testing\""},
      {"# comment\n\nA | training | crossed | A | /a.ttf\n", ":3: zero style \"crossed\""},
      {"A | training | plain | /a.ttf\n", ":1: expected"},
      {"A | training | plain |  | /a.ttf\n", ":1: empty field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string path = writeList(c.body);
    try {
      cardsynth::readTypefaces(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
    std::remove(path.c_str());
  }
}

TEST(CardGenerator, RefusesATypefaceWhoseFileIsMissing) {
  Typeface missing{"Nowhere", Split::Training, ZeroStyle::Plain, "Nowhere", "/no/such/font.ttf"};
  EXPECT_THROW(cardsynth::Generator({missing}, 1), std::runtime_error);
}

bool sameImage(const IplImage* a, const IplImage* b) {
  return cv::norm(cv::cvarrToMat(a), cv::cvarrToMat(b), cv::NORM_INF) == 0;
}

TEST(CardGenerator, ACardDependsOnlyOnItsSeed) {
  std::vector<Typeface> faces = cardsynth::typefacesOf(cardsynth::readTypefaces(cardsynth::defaultTypefaceList()),
                                                       Split::HeldOut);
  cardsynth::Generator first(faces, 1), second(faces, 2);
  // The second generator has drawn other cards before: reseeding forgets them.
  second.nextCard();
  first.reseed(cardsynth::cardSeed(9, 4));
  second.reseed(cardsynth::cardSeed(9, 4));
  cardsynth::Card a = first.nextCard(), b = second.nextCard();
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.typeface, b.typeface);
  EXPECT_TRUE(sameImage(a.face.get(), b.face.get()));
  cardsynth::Frame frameA = first.cameraFrame(a, false), frameB = second.cameraFrame(b, false);
  EXPECT_TRUE(sameImage(frameA.y.get(), frameB.y.get()));

  first.reseed(cardsynth::cardSeed(9, 5));
  EXPECT_FALSE(sameImage(first.nextCard().face.get(), a.face.get()));
}

TEST(CardGenerator, LocatesTheDrawnFaceInAShiftedCopy) {
  std::vector<Typeface> faces = cardsynth::typefacesOf(cardsynth::readTypefaces(cardsynth::defaultTypefaceList()),
                                                       Split::Training);
  cardsynth::Generator generator(faces, 3);
  cardsynth::Card card = generator.nextCard();
  cv::Mat face = cv::cvarrToMat(card.face.get());
  for (cv::Point shift : {cv::Point(0, 0), cv::Point(3, -4), cv::Point(-6, 5)}) {
    SCOPED_TRACE(testing::Message() << shift);
    cv::Mat moved, noise(face.size(), CV_8S);
    cv::Mat transform = (cv::Mat_<double>(2, 3) << 1, 0, shift.x, 0, 1, shift.y);
    cv::warpAffine(face, moved, transform, face.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::randn(noise, 0, 4);
    cv::add(moved, noise, moved, cv::noArray(), CV_8U);
    IplImage flat = cvIplImage(moved);
    int dx = 99, dy = 99;
    ASSERT_TRUE(cardsynth::locateFace(card.face.get(), &flat, card.stripY, 10, &dx, &dy));
    EXPECT_EQ(dx, shift.x);
    EXPECT_EQ(dy, shift.y);
  }
  // A blank card is not that face.
  cv::Mat blank(face.size(), CV_8U, cv::Scalar(128));
  cv::Mat noise(face.size(), CV_8S);
  cv::randn(noise, 0, 4);
  cv::add(blank, noise, blank, cv::noArray(), CV_8U);
  IplImage other = cvIplImage(blank);
  int dx = 0, dy = 0;
  EXPECT_FALSE(cardsynth::locateFace(card.face.get(), &other, card.stripY, 10, &dx, &dy));
}

}  // namespace
