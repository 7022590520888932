// The processes a check's plug-in starts: found under the process that ran it (a subreaper, so
// that those whose parent ended, with setsid or not, come back to it), named, and ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace trendora::validate {

// Makes this process the reaper of every process started under it whose parent ends.
void BecomeSubreaper();

// The processes under `ancestor` still running (not yet ended), children before their children.
std::vector<pid_t> LiveDescendants(pid_t ancestor);

// "1234 (sleep)": a process's id and its command's name, as /proc tells it.
std::string DescribeProcess(pid_t pid);

// Ends every process under this one (SIGKILL), again for those that come back to it meanwhile, and
// reaps every child that ended. Answers the processes that were running when it began, described,
// in the order LiveDescendants gives. Only for a process whose children are all to end.
std::vector<std::string> EndDescendants();

}  // namespace trendora::validate
