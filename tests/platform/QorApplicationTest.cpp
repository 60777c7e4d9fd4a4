// The application root, the application object it answers, and the application frame.
#include <gtest/gtest.h>

#include "KyvAppRoot.h"
#include "QorApplicationFrame.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorBaseObject.h"
#include "QorIAApplication.h"
#include "QorTieRuntime.h"

namespace {

// Installs an application root for the test and takes it away afterwards.
class ApplicationRoot : public ::testing::Test {
 protected:
  // The root starts with the one reference that `new` gives, and the fixture keeps it until
  // TearDown.
  void SetUp() override {
    root = new KyvAppRoot();
    _KyvAppRoot = root;
  }
  void TearDown() override {
    // The test body's holders are destroyed before this runs, so this Release is meant to be the
    // last. The checks then expect the global to be null, though the fixture never resets it, and
    // no tie to be left alive.
    root->Release();
    EXPECT_EQ(_KyvAppRoot, nullptr);
    EXPECT_EQ(QorLiveTieCount(), 0);
  }
  KyvAppRoot* root = nullptr;
};

TEST_F(ApplicationRoot, AnswersTheApplicationObjectAndTheSameOneWhileItLives) {
  QorAutoRelease<QorIAApplication> first;
  ASSERT_EQ(root->QueryInterface(IID_QorIAApplication, first.out_void()), S_OK);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->IsAKindOf("QorIAApplication"));
  QorAutoRelease<QorIAApplication> second;
  ASSERT_EQ(root->QueryInterface(IID_QorIAApplication, second.out_void()), S_OK);
  // `first` still holds the object here, so the second query has a living one to find.
  EXPECT_EQ(second.get(), first.get());

  // Every object reaches it through get_Application, the application object too.
  QorAutoRelease<QorBaseObject> object(new QorBaseObject());
  // A bare pointer receives a reference of its own, which the Release below gives back. Without it
  // the object would outlive the test.
  QorIAApplication* application = nullptr;
  ASSERT_EQ(object->get_Application(application), S_OK);
  EXPECT_EQ(application, first.get());
  application->Release();
  QorIAApplication* itself = nullptr;
  ASSERT_EQ(first->get_Application(itself), S_OK);
  EXPECT_EQ(itself, first.get());
  itself->Release();
}

TEST_F(ApplicationRoot, ApplicationObjectKeepsItsName) {
  QorAutoRelease<QorIAApplication> application;
  ASSERT_EQ(root->QueryInterface(IID_QorIAApplication, application.out_void()), S_OK);
  // The string is freed right after put_Name, so get_Name has to answer from what the object kept
  // itself. The caller frees that answer too.
  BSTR name = QorUnicodeString("Main").ConvertToBSTR();
  EXPECT_EQ(application->put_Name(name), S_OK);
  QorFreeString(name);
  BSTR got = nullptr;
  ASSERT_EQ(application->get_Name(got), S_OK);
  EXPECT_EQ(std::u16string(got), u"Main");
  QorFreeString(got);
}

TEST(ApplicationFrame, IsAComponentOfItsOwnClassName) {
  QorAutoRelease<QorApplicationFrame> frame(new QorApplicationFrame());
  EXPECT_STREQ(frame->IsA(), "QorApplicationFrame");
  EXPECT_EQ(frame->GetMetaObject()->GetTypeOfClass(), Component);
  EXPECT_TRUE(frame->IsAKindOf("QorBaseUnknown"));
  QorAutoRelease<QorIAApplication> application;
  // A refused query must also leave the out pointer empty, or the holder would release something
  // it never got.
  EXPECT_EQ(frame->QueryInterface(IID_QorIAApplication, application.out_void()), E_NOINTERFACE);
  EXPECT_FALSE(application);
}

}  // namespace
