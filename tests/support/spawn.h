/*
** Starting a program as the process tests do: its arguments and environment
** as given, in a folder of the test's, its two streams into files.
*/
#ifndef QV_TESTS_SUPPORT_SPAWN_H
#define QV_TESTS_SUPPORT_SPAWN_H

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qvtest {

/*
** Starts args[0] (a path, or a name looked up on PATH) with args and the
** environment env (NAME=value entries, nothing else), in folder dir, with
** standard output and standard error written to the files out and err.
** Returns the child's pid, or -1 when it could not be started; a child that
** cannot set up its streams or folder exits 126, one that cannot run the
** program 127.
*/
inline pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env,
                   const std::string& dir, const std::string& out, const std::string& err) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd_out < 0 || fd_err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(fd_out, 1);
    dup2(fd_err, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace qvtest

#endif /* QV_TESTS_SUPPORT_SPAWN_H */
