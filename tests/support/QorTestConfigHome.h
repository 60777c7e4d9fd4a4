// Points XDG_CONFIG_HOME at a folder of the test's own for as long as the object lives, so
// that setting repositories never reach the user's configuration; the old value returns.
#pragma once

#include <optional>
#include <string>

#include "QorTestFiles.h"

class QorTestConfigHome {
 public:
  QorTestConfigHome();
  ~QorTestConfigHome();
  QorTestConfigHome(const QorTestConfigHome&) = delete;
  QorTestConfigHome& operator=(const QorTestConfigHome&) = delete;

  // The temporary folder; XDG_CONFIG_HOME is its child "config", which does not exist yet.
  const QorTempDirectory& Temp() const { return temp_; }
  const std::string& ConfigHome() const { return configHome_; }
  // Where the repository `name` keeps its file.
  std::string RepositoryFile(const std::string& name) const;

 private:
  QorTempDirectory temp_;
  std::string configHome_;
  std::optional<std::string> previous_;
};
