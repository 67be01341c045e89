/*
** The outcome of an engine operation that can fail: ok, or what failed,
** the sentence the user reads and the reason for the log.
*/
#ifndef QV_PUBLISHER_STATUS_H
#define QV_PUBLISHER_STATUS_H

#include <string>
#include <utility>

namespace pub {

/* What failed, for the caller to act on: the kind of failure decides the
   automation error code (E_OUTOFMEMORY, a storage code for a system
   error, E_FAIL) while the sentences say the rest. */
enum class Failure : unsigned char {
  kNone,        /* ok */
  kFailed,      /* the project, its files or the output folder are not usable as they are */
  kSystem,      /* a system call failed: errnum() is its error number */
  kOutOfMemory, /* an allocation failed */
};

/*
** ok(), or a failure with two texts: message() is the one sentence the
** user reads (the automation exception's description, the error log's
** last line), telling what to fix; reason() is what the build log notes,
** the technical cause, and may be empty. A low-level operation (a file
** write) often knows only the reason; the caller that knows what the user
** asked for adds the sentence with Tell.
*/
class [[nodiscard]] Status {
 public:
  Status() = default;

  /* A failure the user fixes by changing the project or its files. */
  static Status Failed(std::string message, std::string reason = {}) {
    return Status(Failure::kFailed, 0, std::move(message), std::move(reason));
  }
  /* A system call's failure, errnum its error number (never 0). */
  static Status System(int errnum, std::string message = {}, std::string reason = {}) {
    return Status(Failure::kSystem, errnum, std::move(message), std::move(reason));
  }
  static Status OutOfMemory(std::string message) {
    return Status(Failure::kOutOfMemory, 0, std::move(message), {});
  }

  bool ok() const { return what_ == Failure::kNone; }
  Failure what() const { return what_; }
  /* The error number of a kSystem failure, 0 for every other status. */
  int errnum() const { return errnum_; }
  const std::string& message() const { return message_; }
  const std::string& reason() const { return reason_; }

  /* The same failure with message as the user's sentence. */
  Status Tell(std::string message) const& {
    return Status(what_, errnum_, std::move(message), reason_);
  }
  Status Tell(std::string message) && {
    message_ = std::move(message);
    return std::move(*this);
  }

 private:
  Status(Failure what, int errnum, std::string message, std::string reason)
      : what_(what), errnum_(errnum), message_(std::move(message)), reason_(std::move(reason)) {}

  Failure what_ = Failure::kNone;
  int errnum_ = 0;
  std::string message_, reason_;
};

}  // namespace pub

#endif /* QV_PUBLISHER_STATUS_H */
