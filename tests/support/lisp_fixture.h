// A fresh script environment per test, with what it prints captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"

class LispTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = KvLispEnv::create();
    KvLispEnv::setCurrent(env_);
  }
  void TearDown() override {
    KvLispEnv::destroy(env_);
    KvLispEnv::setCurrent(nullptr);
  }
  // The printed value of the last expression; what was printed goes to *out.
  std::string eval(const std::string& text, std::string* out = nullptr, bool* ok = nullptr) {
    KvHostOutputCapture capture;
    std::string result;
    bool done = env_->evaluate(text.c_str(), &result);
    if (out) *out = capture.text();
    if (ok) *ok = done;
    return result;
  }
  // What an expression prints (errors included).
  std::string output(const std::string& text) {
    std::string out;
    eval(text, &out);
    return out;
  }
  KvLispEnv* env_ = nullptr;
};
