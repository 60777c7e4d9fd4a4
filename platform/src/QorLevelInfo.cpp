#include <cstring>

#include "QorSystem.h"
#include "QorTestHooks.h"

namespace {

// Constants of the platform build.
constexpr std::int32_t kVersion = 6;
constexpr std::int32_t kRelease = 423;
constexpr std::int32_t kServicePack = 1;
constexpr std::int32_t kHotFix = 0;
constexpr char kBuildDate[] = "2024-06-01";

struct LevelAnswer {
  QorIALevelInfo level;
  int result = 0;
};

LevelAnswer& Answer() {
  static LevelAnswer answer = [] {
    LevelAnswer built;
    built.level.version = kVersion;
    built.level.release = kRelease;
    built.level.servicePack = kServicePack;
    built.level.hotFix = kHotFix;
    static_assert(sizeof(kBuildDate) <= sizeof(built.level.buildDate));
    std::memcpy(built.level.buildDate, kBuildDate, sizeof(kBuildDate));
    return built;
  }();
  return answer;
}

}  // namespace

int QorGetQorIALevelInfo(QorIALevelInfo& level) {
  // The record is filled whatever the code, so a test can plant a record that a caller must
  // ignore because the code says failure.
  level = Answer().level;
  return Answer().result;
}

void QorSetQorIALevelInfoForTest(const QorIALevelInfo& level, int result) {
  Answer().level = level;
  Answer().result = result;
}
