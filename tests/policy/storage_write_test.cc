// Writes of Web Storage files when the process dies or a system call fails at
// each step, and with two processes writing one profile: the file holds the old
// content or the new one, never less, and a failed write is logged.
//
// The storage code's write, fsync, close and rename go through the wrappers
// below (the test binary is linked with --wrap for them): they record the calls,
// and on request fail one of them or kill the process at it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "policy/engine/dom_storage_namespace.h"
#include "policy/engine/logging.h"
#include "policy/service_domains.h"

extern "C" {
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_rename(const char* from, const char* to);
}

namespace {

namespace fs = std::filesystem;
using engine::DOMStorageNamespace;
using engine::Url;

enum class Call { kWrite, kSyncFile, kCloseFile, kRename, kSyncDirectory };
enum class Action {
  kNone,
  kFail,       // the call fails with `error`, once
  kKill,       // SIGKILL before the call (a write: after half of its bytes)
  kKillAfter,  // SIGKILL after the call
};

struct Event {
  Call call;
  ino_t inode;  // of the file or directory; for a rename, of the file renamed
  std::string to;
};

struct Interposer {
  Call call = Call::kWrite;
  Action action = Action::kNone;
  int error = 0;
  bool recording = false;
  std::vector<Event> events;
} g_interposer;

struct stat StatOf(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return st;
}

// True when the call is the one to act on; a failure happens only once.
bool Acts(Call call, Action action) {
  if (g_interposer.action != action || g_interposer.call != call) return false;
  if (action == Action::kFail) g_interposer.action = Action::kNone;
  return true;
}

int Fail() {
  errno = g_interposer.error;
  return -1;
}

void Record(Call call, ino_t inode, std::string to = {}) {
  if (g_interposer.recording) g_interposer.events.push_back({call, inode, std::move(to)});
}

}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
  if (!S_ISREG(StatOf(fd).st_mode)) return __real_write(fd, data, size);
  if (Acts(Call::kWrite, Action::kFail)) return Fail();
  if (Acts(Call::kWrite, Action::kKill)) {
    __real_write(fd, data, size / 2);
    raise(SIGKILL);
  }
  return __real_write(fd, data, size);
}

extern "C" int __wrap_fsync(int fd) {
  struct stat st = StatOf(fd);
  Call call = S_ISDIR(st.st_mode) ? Call::kSyncDirectory : Call::kSyncFile;
  if (Acts(call, Action::kFail)) return Fail();
  if (Acts(call, Action::kKill)) raise(SIGKILL);
  int result = __real_fsync(fd);
  Record(call, st.st_ino);
  if (Acts(call, Action::kKillAfter)) raise(SIGKILL);
  return result;
}

extern "C" int __wrap_close(int fd) {
  struct stat st = StatOf(fd);
  if (!S_ISREG(st.st_mode)) return __real_close(fd);
  if (Acts(Call::kCloseFile, Action::kKill)) raise(SIGKILL);
  int result = __real_close(fd);
  Record(Call::kCloseFile, st.st_ino);
  // The descriptor is gone either way, as with a real failing close.
  if (Acts(Call::kCloseFile, Action::kFail)) return Fail();
  return result;
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  struct stat st {};
  stat(from, &st);
  if (Acts(Call::kRename, Action::kFail)) return Fail();
  if (Acts(Call::kRename, Action::kKill)) raise(SIGKILL);
  int result = __real_rename(from, to);
  Record(Call::kRename, st.st_ino, to);
  if (Acts(Call::kRename, Action::kKillAfter)) raise(SIGKILL);
  return result;
}

namespace {

const std::string kOrigin = "https://www." + std::string(policy::kServiceDomain);

// Large enough that writing a file takes a while.
constexpr size_t kContentSize = 64 * 1024;
std::string Content(char writer, int round) { return std::string(kContentSize, writer) + std::to_string(round); }

ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

// A value that Content made, whole.
bool IsContent(const std::string& value) {
  size_t digits = value.find_first_of("0123456789");
  return digits == kContentSize && value.find_first_not_of(value[0]) == digits &&
         value.find_first_not_of("0123456789", digits) == std::string::npos;
}

class StorageWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("storage_write_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    g_interposer = Interposer();
    Store(Content('o', 0));
  }
  void TearDown() override {
    g_interposer = Interposer();
    fs::remove_all(dir_);
  }

  void Store(const std::string& value) {
    auto storage = std::make_shared<DOMStorageNamespace>(dir_);
    ASSERT_TRUE(storage->OpenStorageArea(Url(kOrigin))->SetItem("k", value));
  }

  // What a restart finds; an empty value for an empty area.
  std::string Stored() {
    auto storage = std::make_shared<DOMStorageNamespace>(dir_);
    return storage->OpenStorageArea(Url(kOrigin))->GetItem("k").value_or("");
  }

  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }

  // Runs `body` in a child process; true when SIGKILL ended it.
  template <typename Body>
  static bool KilledInChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  fs::path dir_;
};

TEST_F(StorageWrite, FileAndDirectoryAreSyncedAroundTheRename) {
  g_interposer.recording = true;
  Store(Content('n', 1));
  fs::path file = dir_ / FileNames().at(0);
  ino_t file_inode = InodeOf(file), directory_inode = InodeOf(dir_);

  // The new file's data is on disk before it takes the old one's name, and the
  // new name is on disk before the write counts as done.
  std::vector<Call> calls;
  for (const Event& e : g_interposer.events) {
    if ((e.call == Call::kRename) ? e.to == file.string() && e.inode == file_inode
        : e.call == Call::kSyncDirectory ? e.inode == directory_inode
                                          : e.inode == file_inode) {
      calls.push_back(e.call);
    }
  }
  EXPECT_EQ(calls, (std::vector<Call>{Call::kSyncFile, Call::kCloseFile, Call::kRename, Call::kSyncDirectory}));

  // Removing the area's last item removes the file, and syncs the directory too.
  g_interposer.events.clear();
  {
    auto storage = std::make_shared<DOMStorageNamespace>(dir_);
    storage->OpenStorageArea(Url(kOrigin))->Clear();
  }
  EXPECT_TRUE(FileNames().empty());
  ASSERT_FALSE(g_interposer.events.empty());
  EXPECT_EQ(g_interposer.events.back().call, Call::kSyncDirectory);
  EXPECT_EQ(g_interposer.events.back().inode, directory_inode);
}

TEST_F(StorageWrite, EveryFailedStepIsLoggedAndTheWriteTriedAgain) {
  struct Case {
    Call call;
    int error;
    const char* step;
    bool renamed;  // the new content is in place despite the failure
  } const cases[] = {
      {Call::kWrite, ENOSPC, "write", false},
      {Call::kSyncFile, EIO, "sync", false},
      {Call::kCloseFile, EIO, "close", false},
      {Call::kRename, EACCES, "rename", false},
      {Call::kSyncDirectory, EIO, "sync directory", true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    std::string old_value = Stored(), new_value = Content('n', ++round);
    std::vector<std::string> log;
    engine::LogSink previous = engine::SetLogSink([&log](int level, std::string_view message) {
      log.push_back(std::to_string(level) + " " + std::string(message));
    });
    {
      auto storage = std::make_shared<DOMStorageNamespace>(dir_);
      engine::DOMStorageArea* area = storage->OpenStorageArea(Url(kOrigin));
      ASSERT_TRUE(area->SetItem("k", new_value));
      g_interposer.call = c.call;
      g_interposer.action = Action::kFail;
      g_interposer.error = c.error;
      area->Commit();
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].rfind("0 ERROR: Web Storage of " + kOrigin + "/ not saved: " + c.step + " ", 0), 0u)
          << log[0];
      EXPECT_NE(log[0].find(std::strerror(c.error)), std::string::npos) << log[0];
      // No temporary file stays behind.
      EXPECT_EQ(FileNames().size(), 1u);
      EXPECT_EQ(Stored(), c.renamed ? new_value : old_value);
    }  // the area is dropped: the write is tried again, and succeeds
    engine::SetLogSink(std::move(previous));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(Stored(), new_value);
  }
}

TEST_F(StorageWrite, WriterKilledAtAnyStepLeavesTheOldOrTheNewContent) {
  struct Case {
    const char* point;
    Call call;
    Action action;
    bool new_content;
  } const cases[] = {
      {"half written", Call::kWrite, Action::kKill, false},
      {"before the file's sync", Call::kSyncFile, Action::kKill, false},
      {"before the close", Call::kCloseFile, Action::kKill, false},
      {"before the rename", Call::kRename, Action::kKill, false},
      {"after the rename", Call::kRename, Action::kKillAfter, true},
      {"before the directory's sync", Call::kSyncDirectory, Action::kKill, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    std::string old_value = Stored(), new_value = Content('n', ++round);
    ASSERT_TRUE(KilledInChild([&] {
      auto storage = std::make_shared<DOMStorageNamespace>(dir_);
      engine::DOMStorageArea* area = storage->OpenStorageArea(Url(kOrigin));
      area->SetItem("k", new_value);
      g_interposer.call = c.call;
      g_interposer.action = c.action;
      area->Commit();
    }));
    EXPECT_EQ(Stored(), c.new_content ? new_value : old_value);
    // Opening the area removed what the killed write left.
    EXPECT_EQ(FileNames().size(), 1u);
  }
}

TEST_F(StorageWrite, WriterKilledAtRandomMomentsLeavesAWholeContent) {
  std::mt19937 random(20261231);
  int cut_short = 0;  // kills that left a temporary file
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      auto storage = std::make_shared<DOMStorageNamespace>(dir_);
      engine::DOMStorageArea* area = storage->OpenStorageArea(Url(kOrigin));
      for (int i = 0; i < 100000; ++i) {
        area->SetItem("k", Content(static_cast<char>('a' + i % 26), i));
        area->Commit();
        if (i == 0) __real_write(ready[1], "x", 1);
      }
      _exit(0);
    }
    __real_close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    __real_close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    cut_short += FileNames().size() > 1;
    EXPECT_TRUE(IsContent(Stored()));
    EXPECT_EQ(FileNames().size(), 1u);
  }
  // The moments reach into writes, not only between them.
  EXPECT_GT(cut_short, 0);
}

TEST_F(StorageWrite, TwoWritersInTwoProcessesNeverDamageTheFile) {
  constexpr int kRounds = 200;
  // Named before the writers start: once they run, the directory also holds
  // their temporary files for a moment.
  const fs::path file = dir_ / FileNames().at(0);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    if (writers[w] == 0) {
      // Each round opens the area anew, as a second browser process on the same
      // profile would, and so also clears leftovers while the other one writes;
      // that must not cost the other one its write.
      int failed_writes = 0;
      engine::SetLogSink([&failed_writes](int, std::string_view) { ++failed_writes; });
      for (int round = 1; round <= kRounds; ++round) {
        auto storage = std::make_shared<DOMStorageNamespace>(dir_);
        storage->OpenStorageArea(Url(kOrigin))->SetItem("k", Content(static_cast<char>('A' + w), round));
      }
      _exit(failed_writes == 0 ? 0 : 1);
    }
  }
  int reads = 0, damaged = 0, running = 2;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (running > 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::optional<engine::StorageMap> map = engine::ParseStorageFile(bytes.str());
    ++reads;
    if (!map || map->size() != 1 || !IsContent(map->begin()->second)) ++damaged;
    for (pid_t& pid : writers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer lost writes";
        pid = 0;
        --running;
      }
    }
  }
  for (pid_t pid : writers) {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  EXPECT_EQ(running, 0) << "the writers did not finish in time";
  EXPECT_EQ(damaged, 0) << "of " << reads << " reads";
  std::string last = Stored();
  EXPECT_TRUE(IsContent(last));
  EXPECT_TRUE(last == Content('A', kRounds) || last == Content('B', kRounds)) << last.substr(last.size() - 8);
  EXPECT_EQ(FileNames().size(), 1u);
}

}  // namespace
