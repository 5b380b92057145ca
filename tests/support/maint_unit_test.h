// For the unit tests of the maintenance commands: a scratch node directory
// with MSGBASE set, bases written byte by byte from a list of messages, and
// an independent reader of what a command left.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/settings.h"
#include "ezycom/base_files.h"
#include "ezycom/ezycom_store.h"
#include "ezycom/message_base.h"
#include "frame/console.h"
#include "frame/fixed_fields.h"
#include "msgbase/base_store.h"
#include "node/node.h"
#include "platform/coding.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_areas.h"

namespace quasp::maint {

struct TestMessage {
  std::string text = "Hello\r";
  std::string subject = "Subject";
  uint8_t attr = ezycom::kLocal;
  int16_t prev = 0, next = 0;
  // Stored fields where a test damages them; otherwise those of `text`.
  bool set_start = false, set_length = false;
  int32_t start = 0, length = 0;
  uint8_t who_to_length = 0;  // nonzero: the WhoTo length byte as stored
  uint8_t who_from_length = 0;
  uint8_t subject_length = 0;
};

struct StoredMessage {
  ezycom::MessageHeader header;
  std::string text;  // TextLength bytes from TextStart, cut at a NUL
};

class MaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUASP_NOW", "2026-12-21 14:05:09", 1);
    node_.bases.Close();
    frame::SetOutputMethodForTest(frame::kMono, 25);
    node_.settings.msgbase = "MB\\";
    node_.areas.Allocate(20);
    dir_.MakeDir("MB");
  }
  void TearDown() override {
    node_.bases.Close();
    unsetenv("QUASP_NOW");
  }

  // The Ezycom bases of the node.
  ezycom::BaseFiles& Files() { return store_.files(); }

  std::string HostHeader(int base) {
    return Host(ezycom::HeaderFileName(node_.settings.msgbase, base));
  }
  std::string HostText(int base) {
    return Host(ezycom::TextFileName(node_.settings.msgbase, base));
  }
  static std::string Host(std::string name) {
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    return name;
  }

  // Writes the base's two files: each text followed by a NUL, each header
  // with TextLength counting the text alone (as the tosser stores it).
  void WriteBase(int base, const std::vector<TestMessage>& messages) {
    std::string headers, texts;
    for (const TestMessage& m : messages) {
      ezycom::MessageHeader h;
      h.PrevReply = m.prev;
      h.NextReply = m.next;
      h.TextStart = m.set_start ? m.start : static_cast<int32_t>(texts.size());
      h.TextLength = m.set_length ? m.length : static_cast<int32_t>(m.text.size());
      h.MsgAttr = m.attr;
      h.PostDate = 0x5A8B7000;
      h.WhoTo = frame::ToLengthField("All", 36);
      h.WhoFrom = frame::ToLengthField("Sysop", 36);
      h.Subject = frame::ToLengthField(m.subject, 73);
      if (m.who_to_length) h.WhoTo[0] = static_cast<char>(m.who_to_length);
      if (m.who_from_length) h.WhoFrom[0] = static_cast<char>(m.who_from_length);
      if (m.subject_length) h.Subject[0] = static_cast<char>(m.subject_length);
      char bytes[ezycom::kHeaderSize];
      ezycom::EncodeHeader(h, bytes);
      headers.append(bytes, sizeof bytes);
      texts += m.text + '\0';
    }
    dir_.MakeDir(Host(ezycom::BaseDirectory(node_.settings.msgbase, base)));
    dir_.Write(HostHeader(base), headers);
    dir_.Write(HostText(base), texts);
  }

  std::vector<StoredMessage> ReadBase(int base) {
    const std::string headers = dir_.Read(HostHeader(base));
    const std::string texts = dir_.Read(HostText(base));
    std::vector<StoredMessage> messages;
    for (size_t at = 0; at + ezycom::kHeaderSize <= headers.size(); at += ezycom::kHeaderSize) {
      StoredMessage m;
      m.header = ezycom::DecodeHeader(platform::FixedSpan<ezycom::kHeaderSize>(headers, at));
      const auto start = static_cast<size_t>(m.header.TextStart);
      const auto length = static_cast<size_t>(m.header.TextLength);
      EXPECT_LE(start + length, texts.size()) << "message " << messages.size() + 1;
      if (start + length <= texts.size()) {
        m.text = frame::NulTrim(texts.substr(start, length));
      }
      messages.push_back(m);
    }
    return messages;
  }

  // The log lines without their time prefix.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> lines;
    const std::string log = dir_.Read("QUASP.LOG");
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      if (line.starts_with("> ") && line.size() >= 12) line = line.substr(12);
      lines.push_back(line);
      at = end + 2;
    }
    return lines;
  }

  static std::vector<TestMessage> SoundMessages(int count) {
    std::vector<TestMessage> messages(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      messages[static_cast<size_t>(i)].text = "Message " + std::to_string(i + 1) + "\r";
    }
    return messages;
  }

  test_support::TempDir dir_;
  // The run's node, its mail in Ezycom bases.
  ezycom::EzycomStore store_;
  node::Node node_{store_};
};

}  // namespace quasp::maint
