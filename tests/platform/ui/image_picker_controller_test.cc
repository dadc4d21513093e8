// The image picker stand-in: a queued choice reaches the delegate once the
// picker is on screen, with what each source gives; choices it cannot make
// count as a cancel. And the popover it may be shown in.

#include "platform/ui/image_picker_controller.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/media/asset_library.h"
#include "platform/media/image_properties.h"
#include "platform/ui/popover_controller.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Keeps each answer of the picker, so a test can tell a pick from a cancel and count both.
class Recorder : public ImagePickerControllerDelegate {
 public:
  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                          const ImagePickerMediaInfo& info) override {
    picks.push_back(info);
  }
  void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
  std::vector<ImagePickerMediaInfo> picks;
  int cancels = 0;
};

// Puts up a visible window whose root controller presents the pickers, and a folder for the files
// to choose from. The choices wait in a queue that belongs to the picker class, not to one picker,
// so it is emptied before and after each test; otherwise a leftover choice would answer the next
// test's picker.
class ImagePickerTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ImagePickerController::clearOutcomes();
    window_ = std::make_shared<Window>();
    window_->setRootViewController(std::make_shared<ViewController>());
    window_->makeKeyAndVisible();
    folder_ = env_.device().deviceFolder() / "pictures";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    ImagePickerController::clearOutcomes();
    // The window goes while the environment of the base fixture still exists.
    window_.reset();
    UiTest::TearDown();
  }

  // A 30 x 10 JPEG, with an Exif orientation when given.
  fs::path writePicture(const std::string& name, std::optional<int> exifOrientation = std::nullopt) {
    auto bitmap = BitmapContext::create(Size{30, 10});
    bitmap->context().setFillColor(Color{0, 1, 0, 1});
    bitmap->context().fillRect(Rect(0, 0, 30, 10));
    Data bytes = bitmap->makeImage()->jpegData(0.9);
    // The tag is added to the finished JPEG bytes, so the pixels stay 30 x 10 and only the
    // metadata speaks of a turn.
    if (exifOrientation) {
      bytes = *imageDataWithProperties(bytes, Value::dictionary({{"Orientation", *exifOrientation}}));
    }
    const fs::path path = folder_ / name;
    EXPECT_TRUE(files::writeAtomically(path, bytes));
    return path;
  }
  // Shows a picker of the source and lets it take the queued choice.
  std::shared_ptr<ImagePickerController> show(ImagePickerSourceType source, bool editing = false) {
    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(source);
    picker->setAllowsEditing(editing);
    picker->setDelegate(recorder_);
    window_->rootViewController()->presentViewController(picker, true);
    // Long enough for the animated presentation to finish and the queued choice to reach the
    // recorder. The caller gets the picker back so that it can dismiss it.
    runFor(1);
    return picker;
  }
  // An orientation left out means the file's own is used, and an edit rectangle matters only to a
  // picker that allows editing.
  void queue(fs::path file, std::optional<Image::Orientation> orientation = std::nullopt,
             std::optional<Rect> edit = std::nullopt) {
    ImagePickerOutcome outcome;
    outcome.file = std::move(file);
    outcome.orientation = orientation;
    outcome.editRect = edit;
    ImagePickerController::enqueueOutcome(outcome);
  }

  std::shared_ptr<Window> window_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  fs::path folder_;
  LogCapture log_;
};

TEST_F(ImagePickerTest, ACameraPictureComesWithItsMetadataAndTheFilesOrientation) {
  queue(writePicture("held.jpg", 6));
  show(ImagePickerSourceType::Camera);
  ASSERT_EQ(recorder_->picks.size(), 1u);
  const ImagePickerMediaInfo& info = recorder_->picks[0];
  EXPECT_EQ(info.mediaType, kUTTypeImage);
  ASSERT_TRUE(info.originalImage);
  // Exif orientation 6 reads as Right, a quarter turn, so the 30 x 10 pixels are reported as 10 x
  // 30.
  EXPECT_EQ(info.originalImage->orientation(), Image::Orientation::Right);
  EXPECT_EQ(info.originalImage->size(), (Size{10, 30}));
  EXPECT_EQ(info.mediaMetadata["Orientation"], Value(6));
  EXPECT_FALSE(info.referenceURL);
  EXPECT_FALSE(info.editedImage) << "editing was not allowed";
  EXPECT_EQ(ImagePickerController::pendingOutcomeCount(), 0u);
  // One answer per showing: a later choice waits for the next picker.
  queue(writePicture("later.jpg"));
  runFor(1);
  EXPECT_EQ(recorder_->picks.size(), 1u);
  EXPECT_EQ(ImagePickerController::pendingOutcomeCount(), 1u);
}

TEST_F(ImagePickerTest, ALibraryPickHasItsLibraryURLAndAnEditedCrop) {
  // A file from elsewhere joins the library; the given orientation wins over the file's.
  queue(writePicture("outside.jpg", 3), Image::Orientation::Up, Rect(20, 0, 20, 10));
  auto first = show(ImagePickerSourceType::PhotoLibrary, true);
  ASSERT_EQ(recorder_->picks.size(), 1u);
  // A copy, not a reference: the second pick below grows the vector, which may move its elements,
  // and this one is compared again afterwards.
  const ImagePickerMediaInfo info = recorder_->picks[0];
  ASSERT_TRUE(info.referenceURL);
  EXPECT_EQ(info.referenceURL->absoluteString(), "assets-library://asset/asset.JPG?id=IMG-0001&ext=JPG");
  // Joining the library gives the file a new name with a running number and an upper-case
  // extension; the same name is the id in its URL.
  EXPECT_TRUE(fs::exists(AssetLibrary::folder() / "IMG-0001.JPG"));
  EXPECT_TRUE(info.mediaMetadata.isAbsent()) << "library pictures carry no capture metadata";
  EXPECT_EQ(info.originalImage->orientation(), Image::Orientation::Up);
  // The crop is cut to the picture.
  EXPECT_EQ(info.cropRect, Rect(20, 0, 10, 10));
  ASSERT_TRUE(info.editedImage);
  EXPECT_EQ(info.editedImage->size(), (Size{10, 10}));

  // The library's own asset keeps its URL and adds nothing.
  first->dismissViewController(false);
  runFor(1);
  queue(AssetLibrary::folder() / "IMG-0001.JPG");
  show(ImagePickerSourceType::SavedPhotosAlbum);
  ASSERT_EQ(recorder_->picks.size(), 2u);
  EXPECT_EQ(recorder_->picks[1].referenceURL, info.referenceURL);
  // A second copy would have taken the next number.
  EXPECT_FALSE(fs::exists(AssetLibrary::folder() / "IMG-0002.JPG"));
}

TEST_F(ImagePickerTest, ChoicesThePickerCannotMakeCountAsCancels) {
  const fs::path movie = folder_ / "clip.mov";
  // Three bytes are neither a movie nor a picture. This file is refused for its type, before its
  // content matters, while the one named .jpg passes the type check and fails at decoding.
  ASSERT_TRUE(files::writeAtomically(movie, {1, 2, 3}));
  const fs::path broken = folder_ / "broken.jpg";
  ASSERT_TRUE(files::writeAtomically(broken, {1, 2, 3}));
  struct Case {
    const char* name;
    fs::path file;
    const char* logged;
  };
  // Each case waits for its own message, because the log is not cleared between the rounds and an
  // earlier line could otherwise satisfy a later check.
  const std::vector<Case> cases = {
      {"missing file", folder_ / "none.jpg", "Image picker: cannot read"},
      {"a movie where only pictures are shown", movie, "is not among the media it shows"},
      {"not a picture", broken, "Image picker: cannot decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder is shared by all rounds, so each one looks for one cancel more than before.
    const int cancels = recorder_->cancels;
    queue(c.file);
    auto picker = show(ImagePickerSourceType::PhotoLibrary);
    EXPECT_EQ(recorder_->cancels, cancels + 1);
    EXPECT_TRUE(log_.contains(c.logged));
    // Frees the root controller for the next round's picker.
    picker->dismissViewController(false);
    runFor(1);
  }
  EXPECT_TRUE(recorder_->picks.empty());
}

TEST_F(ImagePickerTest, AMovieComesAsAFileURL) {
  const fs::path movie = folder_ / "clip.mov";
  ASSERT_TRUE(files::writeAtomically(movie, {1, 2, 3}));
  auto picker = std::make_shared<ImagePickerController>();
  // Movies have to be asked for: the picker in the test above, with its default types, turns the
  // same kind of file down.
  picker->setMediaTypes({kUTTypeImage, kUTTypeMovie});
  picker->setDelegate(recorder_);
  window_->rootViewController()->presentViewController(picker, false);
  // Nothing is queued yet, so the picker comes up and waits without answering.
  runUntilIdle();
  EXPECT_TRUE(ImagePickerController::isPickerShowing());
  // Queued while the picker shows: it takes it at once.
  queue(movie);
  runUntilIdle();
  ASSERT_EQ(recorder_->picks.size(), 1u);
  EXPECT_EQ(recorder_->picks[0].mediaType, kUTTypeMovie);
  // The movie is handed over by its location and is not decoded, so three arbitrary bytes will do.
  EXPECT_EQ(recorder_->picks[0].mediaURL, Url::fileUrl(movie));
  EXPECT_FALSE(recorder_->picks[0].originalImage);
}

TEST_F(ImagePickerTest, APopoverSitsBesideItsRectangleInsideTheWindow) {
  // A window of known size, because the expected panels depend on its edges.
  auto window = std::make_shared<Window>(Rect(0, 0, 375, 667));
  window->setRootViewController(std::make_shared<ViewController>());
  window->makeKeyAndVisible();
  struct Case {
    const char* name;
    Rect from;
    PopoverArrowDirection arrows;
    Rect panel;
  };
  // The panel is 320 x 480 in a 375 x 667 window. In the first case there is 32 above, 155 below
  // and 55 to the right, so it is centred on the rectangle. In the second its bottom meets y 600,
  // giving y 120; centring on x 110 would give x -50, which is moved to 0. In the third it hangs
  // from y 10; centring on x 305 would give x 145, which is moved back to 375 - 320 = 55.
  const std::vector<Case> cases = {
      {"centred where no side has room", Rect(0, 32, 320, 480), kPopoverArrowDirectionAny, Rect(0, 32, 320, 480)},
      {"above when only down is allowed", Rect(100, 600, 20, 20), kPopoverArrowDirectionDown,
       Rect(0, 120, 320, 480)},
      {"below, kept inside the window", Rect(300, 0, 10, 10), kPopoverArrowDirectionUp, Rect(55, 10, 320, 480)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto popover = std::make_shared<PopoverController>(std::make_shared<ViewController>());
    popover->presentPopoverFromRect(c.from, *window->rootViewController()->view(), c.arrows, true);
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->panel()->frame(), c.panel);
    EXPECT_TRUE(popover->contentViewController()->isVisible());
    popover->dismissPopoverAnimated(false);
    EXPECT_FALSE(popover->isPopoverVisible());
    // Dismissing without animation takes effect at once, for the popover and for its content, with
    // no need to run the loop.
    EXPECT_FALSE(popover->contentViewController()->isVisible());
  }
}

}  // namespace
}  // namespace plat
