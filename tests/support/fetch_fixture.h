// A test of fetches over loopback servers: the HTTP client set up, short limits
// so that a fault fails rather than hangs, and the fetch's settings and shared
// cookies as they were before the test, after it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "fetch/fetch_page.h"
#include "fetch/fetch_settings.h"

namespace velmora::test_support {

class FetchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeFetch();
    saved_ = fetch_internal::Settings();
    // Nothing here waits on a slow network.
    fetch_internal::Settings().connectTimeout = std::chrono::seconds(5);
    fetch_internal::Settings().stallTimeout = std::chrono::seconds(5);
    fetch_internal::ClearSharedCookies();
  }
  void TearDown() override {
    fetch_internal::Settings() = saved_;
    fetch_internal::ClearSharedCookies();
  }

 private:
  fetch_internal::FetchSettings saved_;
};

}  // namespace velmora::test_support
