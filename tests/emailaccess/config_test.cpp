// LVEmailAccess.conf: the embedded default, what a file may set, and the
// clear error for everything it may not.

#include "email_test_support.h"
#include "emailaccess/config.h"
#include "emailaccess/outlook/outlook_session.h"

#include <gtest/gtest.h>

#include <array>
#include <sys/stat.h>

#include <map>

namespace {

using emailaccess::ConfigError;
using emailaccess::ParseConfig;

TEST(Config, EmbeddedDefaultUsesMailFoldersBesideTheProgram) {
  auto config = emailaccess::DefaultConfig("/opt/lv/");
  EXPECT_EQ(config.source, "embedded default");
  EXPECT_EQ(config.senderName, "LvMAPI");
  EXPECT_EQ(config.senderAddress, "lvmapi@localhost");
  EXPECT_EQ(config.transport, "maildir");
  EXPECT_EQ(config.maildir.outbox, "/opt/lv/Mail/Outbox");
  EXPECT_EQ(config.maildir.inbox, "/opt/lv/Mail/Inbox");
  EXPECT_EQ(config.maildir.folders[emailaccess::Folder::Processed], "/opt/lv/Mail/Processed");
  EXPECT_EQ(config.maildir.folders[emailaccess::Folder::Skipped], "/opt/lv/Mail/Skipped");
  EXPECT_EQ(config.maildir.folders[emailaccess::Folder::NeedsReading], "/opt/lv/Mail/Needs reading");
  EXPECT_EQ(config.imap.folders[emailaccess::Folder::NeedsReading], "Needs reading");
}

// Without a settings file: the local folders where there is no Outlook to be
// had, Outlook where it is installed, and a clear refusal on a computer
// that could have Outlook but has none (local folders would reach no one).
TEST(Config, WithoutAFileTheComputerDecidesOrTheRunIsRefused) {
  using emailaccess::LocalMail;
  EXPECT_EQ(emailaccess::ConfigWithoutFile("/opt/lv/", LocalMail::Folders).transport, "maildir");
  EXPECT_EQ(emailaccess::ConfigWithoutFile("/opt/lv/", LocalMail::Outlook).transport, "outlook");
  try {
    emailaccess::ConfigWithoutFile("/opt/lv/", LocalMail::None);
    ADD_FAILURE() << "not refused";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()),
              "no mail provider is set up: there is no /opt/lv/LVEmailAccess.conf and no Outlook on this computer; "
              "copy /opt/lv/LVEmailAccess.conf.example to LVEmailAccess.conf and fill in the mail part");
  }
  EXPECT_EQ(emailaccess::SystemLocalMail(), LocalMail::Folders) << "this system automates no applications";
}

TEST(Config, FileSetsSenderFoldersAndWait) {
  auto config = ParseConfig(
      "# comment\n; another\n\n[general]\r\nsender = \"Corvane Office\" <office@corvane.org>\n"
      "transport=maildir\nlock_wait_seconds = 0\n[maildir]\ninbox = /srv/mail/in/\noutbox = spool/out\n"
      "skipped = spool/skipped /\n",
      "/opt/lv/", "test.conf");
  EXPECT_EQ(config.senderName, "Corvane Office");
  EXPECT_EQ(config.senderAddress, "office@corvane.org");
  EXPECT_EQ(config.lockWaitSeconds, 0);
  EXPECT_EQ(config.maildir.inbox, "/srv/mail/in");
  EXPECT_EQ(config.maildir.outbox, "/opt/lv/spool/out");
  EXPECT_EQ(config.maildir.folders[emailaccess::Folder::Skipped], "/opt/lv/spool/skipped") << "no blank the file could not hold";
  EXPECT_EQ(config.maildir.folders[emailaccess::Folder::Processed], "/opt/lv/Mail/Processed") << "what the file leaves out keeps its default";
  EXPECT_EQ(config.source, "test.conf");
  EXPECT_EQ(config.replies.keepSentDays, 400) << "replies may come for more than a year";
  EXPECT_EQ(config.replies.sizeLimitMb, 25);
  EXPECT_EQ(config.replies.authservId, "") << "no provider's word counts unless named";
}

TEST(Config, MistakesAreErrorsNamingTheLine) {
  using namespace std::string_literals;
  const std::pair<std::string, const char*> cases[] = {
      {"sender = a@b.org\n", "line 1: a setting must follow a [section] line"},
      {"[general]\nsendr = a@b.org\n", "line 2: unknown setting 'sendr' in [general]"},
      {"[smpt]\n", "line 1: unknown section [smpt]"},
      {"[general\n", "line 1: a section line must end with ']'"},
      {"[general]\nsender\n", "line 2: expected 'key = value'"},
      {"[general]\nsender = not an address\n", "line 2: sender is not an address"},
      {"[general]\nsender = a@b.org, c@d.org\n", "line 2: sender is not an address"},
      {"[general]\ntransport = pigeon\n", "line 2: unknown transport 'pigeon'"},
      {"[general]\nlock_wait_seconds = -1\n", "line 2: lock_wait_seconds must be"},
      {"[general]\nlock_wait_seconds = 5s\n", "line 2: lock_wait_seconds must be"},
      {"[maildir]\ninbox =\n", "line 2: inbox: a folder name is required"},
      {"[maildir]\ninbox = Mail\0/../../elsewhere\n"s, "line 2: a NUL byte has no place in a setting"},
      {"[general]\nsender = a@b.org\0, c@d.org\n"s, "line 2: a NUL byte has no place in a setting"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseConfig(text, "/opt/lv/", "x.conf");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("x.conf, ") + message), std::string::npos) << e.what();
    }
  }
}

TEST(Config, LoadReadsTheFileBesideTheProgramOnlyWhenThere) {
  testing_support::ScratchDir dir;
  const std::string programDir = dir.path() + "/";
  EXPECT_EQ(emailaccess::LoadConfig(programDir, emailaccess::SystemLocalMail).source, "embedded default");
  testing_support::WriteFile(dir.file("LVEmailAccess.conf"), "[general]\nsender = me@example.org\n");
  auto config = emailaccess::LoadConfig(programDir, emailaccess::SystemLocalMail);
  EXPECT_EQ(config.source, dir.file("LVEmailAccess.conf"));
  EXPECT_EQ(config.senderAddress, "me@example.org");
  EXPECT_EQ(config.senderName, "");
}

// Every setting a file can make, as text, for comparing whole configurations.
std::vector<std::string> Settings(const emailaccess::Config& c) {
  return {c.senderName, c.senderAddress, c.transport, std::to_string(c.lockWaitSeconds), c.maildir.inbox,
          c.maildir.outbox, c.maildir.folders[emailaccess::Folder::Processed], c.maildir.folders[emailaccess::Folder::Skipped], c.smtp.url, c.smtp.user, c.smtp.queue, c.imap.url,
          c.imap.user, c.imap.folders[emailaccess::Folder::Processed], c.imap.folders[emailaccess::Folder::Skipped], std::to_string(c.tls.required), std::to_string(c.tls.verify),
          c.tls.caFile, std::to_string(c.network.timeoutSeconds), std::to_string(c.network.retries),
          std::to_string(c.network.retryWaitMs)};
}

TEST(Config, ShippedExampleIsValidAndEqualsTheDefault) {
  const std::string text = testing_support::ReadFile(std::string(LVMAPI_SOURCE_DIR) + "/emailaccess/LVEmailAccess.conf.example");
  ASSERT_FALSE(text.empty());
  auto fromExample = ParseConfig(text, "/opt/lv/", "example");
  auto standard = emailaccess::DefaultConfig("/opt/lv/");
  EXPECT_EQ(Settings(fromExample), Settings(standard));

  // With the servers filled in, the example is a working set-up.
  std::string servers = text;
  auto set = [&](const std::string& section, const std::string& key, const std::string& value) {
    const size_t at = servers.find("\n" + key + " =", servers.find("\n[" + section + "]"));
    servers.replace(at, servers.find('\n', at + 1) - at, "\n" + key + " = " + value);
  };
  set("general", "transport", "smtp+imap");
  set("smtp", "url", "smtp://mail.example.org:587");
  set("smtp", "user", "office@example.org");
  set("imap", "url", "imaps://mail.example.org:993/INBOX");
  set("imap", "user", "office@example.org");
  auto configured = ParseConfig(servers, "/opt/lv/", "example", [](const std::string&) {
    return std::optional<std::string>("from-the-environment");
  });
  EXPECT_EQ(configured.imap.mailbox, "INBOX");
  EXPECT_EQ(configured.smtp.passwordSource, "LVEMAILACCESS_SMTP_PASSWORD");
}

// A server set-up as a church would write it, and a fake environment.
constexpr const char kServers[] =
    "[general]\ntransport = smtp+imap\n"
    "[smtp]\nurl = smtp://mail.example.org:587\nuser = office@example.org\npassword = from-file\n"
    "[imap]\nurl = imaps://mail.example.org/Church%20Replies\nuser = office@example.org\npassword = from-file\n"
    "processed = Done\n";

emailaccess::Environment Env(std::map<std::string, std::string> values) {
  return [values](const std::string& name) {
    auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

TEST(Config, ServerSettingsAreReadAndChecked) {
  auto config = ParseConfig(kServers, "/opt/lv/", "x.conf", Env({}));
  EXPECT_EQ(config.transport, "smtp+imap");
  EXPECT_EQ(config.smtp.scheme, "smtp");
  EXPECT_EQ(config.smtp.url, "smtp://mail.example.org:587");
  EXPECT_EQ(config.smtp.passwordSource, "the file");
  EXPECT_EQ(config.smtp.queue, "/opt/lv/Mail/Queue");
  EXPECT_EQ(config.imap.scheme, "imaps");
  EXPECT_EQ(config.imap.serverUrl, "imaps://mail.example.org/");
  EXPECT_EQ(config.imap.mailbox, "Church Replies");
  EXPECT_EQ(config.imap.folders[emailaccess::Folder::Processed], "Done");
  EXPECT_EQ(config.imap.folders[emailaccess::Folder::Skipped], "Skipped");
  EXPECT_TRUE(config.tls.required);
  EXPECT_TRUE(config.tls.verify);
  EXPECT_EQ(config.network.retries, 3);
  EXPECT_TRUE(config.warnings.empty());

  auto plain = ParseConfig(std::string(kServers) + "[imap]\nurl = imap://10.0.0.5:143\n", "/opt/lv/", "x.conf", Env({}));
  EXPECT_EQ(plain.imap.mailbox, "INBOX") << "no folder in the URL: the inbox";
  EXPECT_EQ(plain.imap.serverUrl, "imap://10.0.0.5:143/");
}

// The account's own day cap wins over its preset's, wherever it stands.
TEST(Config, TheDayCapAndTheRoundOfAMailingAreSettings) {
  const std::pair<const char*, std::array<int, 3>> cases[] = {  // pace's messages, day cap, round's days
      {"", {0, 0, 7}},
      {"[smtp]\npace = google\n", {0, 2000, 7}},
      {"[smtp]\ndaily_limit = 300\npace = microsoft365\n[mailings]\nremind_after_days = 14\n", {30, 300, 14}},
  };
  for (const auto& [extra, expected] : cases) {
    const auto config = ParseConfig(std::string(kServers) + extra, "/opt/lv/", "x.conf", Env({}));
    EXPECT_EQ((std::array<int, 3>{config.smtp.pace.messages, config.smtp.pace.perDay, config.mailings.remindAfterDays}),
              expected) << extra;
  }
}

// Every folder is set by its own key in [maildir] and [imap], and by no
// other; on the server each must differ from the mailbox.
TEST(Config, EachFolderHasItsOwnSettingOnBothSides) {
  for (const emailaccess::FolderInfo& folder : emailaccess::kFolders) {
    const std::string key = folder.settingKey;
    auto config = ParseConfig(std::string(kServers) + "[maildir]\n" + key + " = spool/" + key + "\n[imap]\n" + key +
                                  " = Own " + key + "\n",
                              "/opt/lv/", "x.conf", Env({}));
    const auto defaults = emailaccess::DefaultConfig("/opt/lv/");
    for (const emailaccess::FolderInfo& other : emailaccess::kFolders) {
      const bool same = other.folder == folder.folder;
      EXPECT_EQ(config.maildir.folders[other.folder],
                same ? "/opt/lv/spool/" + key : defaults.maildir.folders[other.folder])
          << key << " / " << other.settingKey;
      if (other.folder == emailaccess::Folder::Processed && !same) continue;  // kServers names it "Done"
      EXPECT_EQ(config.imap.folders[other.folder], same ? "Own " + key : defaults.imap.folders[other.folder])
          << key << " / " << other.settingKey;
    }
    try {
      ParseConfig(std::string(kServers) + "[imap]\n" + key + " = Church Replies\n", "/opt/lv/", "x.conf", Env({}));
      ADD_FAILURE() << key << " may name the mailbox itself";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find("the mailbox, processed, skipped, undeliverable and needs_reading must be "
                                           "five different folders"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(Config, PasswordsFromTheEnvironmentWin) {
  auto config = ParseConfig(kServers, "/opt/lv/", "x.conf",
                            Env({{"LVEMAILACCESS_SMTP_PASSWORD", "from-env"}, {"LVEMAILACCESS_IMAP_PASSWORD", ""}}));
  EXPECT_EQ(config.smtp.password, "from-env");
  EXPECT_EQ(config.smtp.passwordSource, "LVEMAILACCESS_SMTP_PASSWORD");
  EXPECT_EQ(config.imap.password, "from-file") << "an empty variable counts as not set";
  EXPECT_EQ(config.imap.passwordSource, "the file");
}

TEST(Config, ServerMistakesAreErrorsThatNeverShowAPassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"[smtp]\nurl =\n", "[smtp] url is required"},
      {"[smtp]\nurl = http://mail.example.org\n", "[smtp] url must start with smtp://, smtps://"},
      {"[imap]\nurl = smtps://mail.example.org\n", "[imap] url must start with imap://, imaps://"},
      {"[smtp]\nurl = smtp://office:from-file@mail.example.org\n", "must not hold a user name or password"},
      {"[imap]\nurl = imaps://mail.example.org/INBOX?x=1\n", "[imap] url has a '?' or '#' part"},
      {"[imap]\nurl = mail.example.org\n", "[imap] url is not a URL: 'mail.example.org'"},
      {"[imap]\nurl = imaps://office:from-file@mail example.org\n", "url is not a URL: 'imaps://...@mail example.org'"},
      {"[imap]\nuser =\n", "[imap] user is required"},
      {"[imap]\npassword =\n", "[imap] user office@example.org has no password: set password = or "
                                  "LVEMAILACCESS_IMAP_PASSWORD"},
      {"[imap]\nskipped = Done\n", "five different folders"},
      {"[imap]\nneeds_reading = Done\n", "five different folders"},
      {"[imap]\nundeliverable = Done\n", "five different folders"},
      {"[imap]\nprocessed = Erledigt\xc3\xa4\n", "processed must be a folder name of printable ASCII"},
      {"[imap]\nurl = imaps://mail.example.org/a%3Bb\n", "the folder 'a;b' cannot be used"},
      {"[tls]\nca_file = /nonexistent/ca.pem\n", "[tls] ca_file /nonexistent/ca.pem does not exist"},
      {"[tls]\nverify = maybe\n", "verify must be yes or no"},
      {"[network]\nretries = 11\n", "retries must be a whole number from 0 to 10"},
      {"[network]\ntimeout_seconds = 0\n", "timeout_seconds must be a whole number from 1 to 3600"},
      {"[replies]\nsize_limit_mb = 0\n", "size_limit_mb must be a whole number from 1 to 2000"},
      {"[replies]\nkeep_sent_days = 30d\n", "keep_sent_days must be a whole number from 1 to 3650"},
      {"[smtp]\ndaily_limit = -1\n", "daily_limit must be a whole number from 0 to 1000000"},
      {"[mailings]\nremind_after_days = 0\n", "remind_after_days must be a whole number from 1 to 365"},
  };
  for (const auto& [extra, message] : cases) {
    try {
      ParseConfig(kServers + extra, "/opt/lv/", "x.conf", Env({}));
      ADD_FAILURE() << "accepted: " << extra;
    } catch (const ConfigError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("x.conf"), std::string::npos) << what;
      EXPECT_NE(what.find(message), std::string::npos) << what;
      EXPECT_EQ(what.find("from-file"), std::string::npos) << what;
    }
  }
  // The maildir transport does not need the servers: their sections may stay.
  EXPECT_NO_THROW(ParseConfig("[general]\ntransport = maildir\n[smtp]\nurl =\n", "/opt/lv/", "x.conf", Env({})));
}

TEST(Config, WeakenedSecurityIsAcceptedWithAWarning) {
  auto config = ParseConfig(std::string(kServers) + "[tls]\nrequired = no\nverify = no\n", "/opt/lv/", "x.conf", Env({}));
  EXPECT_FALSE(config.tls.required);
  EXPECT_FALSE(config.tls.verify);
  ASSERT_EQ(config.warnings.size(), 2u);
  EXPECT_NE(config.warnings[0].find("TLS is not required"), std::string::npos);
  EXPECT_NE(config.warnings[1].find("server certificates are not verified"), std::string::npos);
}

TEST(Config, AFileHoldingAPasswordThatOthersCanReadIsWarnedAbout) {
  testing_support::ScratchDir dir;
  const std::string path = dir.file("LVEmailAccess.conf");
  struct Case {
    std::string text;
    mode_t mode;
    bool warned;
  };
  const std::string fromEnvironment =
      "[general]\ntransport = smtp+imap\n[smtp]\nurl = smtps://m.example.org\nuser = u\n"
      "[imap]\nurl = imaps://m.example.org\nuser = u\n";
  const Case cases[] = {
      {kServers, 0644, true},
      {kServers, 0640, true},
      {kServers, 0600, false},
      {fromEnvironment, 0644, false},
  };
  for (const Case& c : cases) {
    testing_support::WriteFile(path, c.text);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    auto config = emailaccess::LoadConfig(dir.path() + "/", emailaccess::SystemLocalMail, Env({{"LVEMAILACCESS_SMTP_PASSWORD", "p"},
                                                                 {"LVEMAILACCESS_IMAP_PASSWORD", "p"}}));
    const bool warned = !config.warnings.empty() &&
                        config.warnings.back().find("holds a password and can be read by others") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << std::oct << c.mode;
  }
}

}  // namespace

TEST(Config, OAuth2SettingsFillInTheProviderAndRefuseContradictions) {
  const std::string servers =
      "[general]\ntransport = smtp+imap\n[smtp]\nurl = smtp://smtp.office365.com:587\nuser = office@grace.org\n"
      "auth = oauth2\n[imap]\nurl = imaps://outlook.office365.com/INBOX\nuser = office@grace.org\nauth = oauth2\n";
  auto config = ParseConfig(servers + "[oauth2]\nprovider = microsoft\nclient_id = abc\n", "/opt/lv/", "x.conf",
                            Env({{"LVEMAILACCESS_OAUTH2_CLIENT_SECRET", "s3"}}));
  EXPECT_EQ(config.oauth2.deviceUrl, "https://login.microsoftonline.com/organizations/oauth2/v2.0/devicecode");
  EXPECT_EQ(config.oauth2.tokenUrl, "https://login.microsoftonline.com/organizations/oauth2/v2.0/token");
  EXPECT_EQ(config.oauth2.scope, "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access");
  EXPECT_EQ(config.oauth2.clientSecretSource, "LVEMAILACCESS_OAUTH2_CLIENT_SECRET");

  const std::pair<std::string, const char*> cases[] = {
      {servers, "auth = oauth2 needs an [oauth2] section"},
      {servers + "password = x\n[oauth2]\ntoken_command = t\n", "signs in without a password"},
      {servers + "[oauth2]\nprovider = google\ntoken_command = t\n", "token_command replaces the sign-in"},
      {servers + "[oauth2]\ntoken_command = \"t\n", "line 12: token_command has an unclosed"},
      {servers + "[oauth2]\nprovider = yahoo\nclient_id = a\n", "unknown provider 'yahoo'"},
      {servers + "[oauth2]\nprovider = google\nclient_id = a\n", "provider = google needs client_secret"},
      {servers + "[oauth2]\nprovider = google\nclient_id = a\nclient_secret = b\ntenant = c\n", "tenant is for provider = microsoft only"},
      {servers + "[oauth2]\nprovider = microsoft\nclient_id = a\ntoken_url = https://t/\n", "are for provider = custom"},
      {servers + "[oauth2]\nprovider = custom\nclient_id = a\ntoken_url = http://idp.example.org/t\ndevice_url = https://d/\n",
       "token_url must start with https://"},
      {servers + "[oauth2]\nprovider = custom\nclient_id = a\ntoken_url = https://t/\n", "either device_url"},
      {servers + "[oauth2]\nprovider = custom\nclient_id = a\ntoken_url = https://t/\ndevice_url = https://d/\n"
                 "authorize_url = https://a/\n", "not both"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseConfig(text, "/opt/lv/", "x.conf", Env({}));
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}
