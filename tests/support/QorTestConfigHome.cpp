/*
 * Swaps an environment variable for the object's lifetime, telling unset from empty so that either
 * state comes back.
 */
#include "QorTestConfigHome.h"

#include <stdlib.h>

QorTestConfigHome::QorTestConfigHome() : configHome_(temp_.Child("config")) {
  // Copied at once, because setenv may invalidate getenv's pointer.
  if (const char* old = ::getenv("XDG_CONFIG_HOME")) previous_ = old;
  ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
}

QorTestConfigHome::~QorTestConfigHome() {
  if (previous_)
    ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

std::string QorTestConfigHome::RepositoryFile(const std::string& name) const {
  return configHome_ + "/zandrel/" + name;
}
