// FilePart, PathPart and AddPart.
//
// Paths are host paths with '/' between components, optionally opened by one
// of our volumes ("ENV:", "SYS:", ...). A colon elsewhere is part of a file
// name, since this host allows it there. Leading slashes belong to the path
// (the root), so the path part of "/x" is "/".

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace dos {

const char* file_part(const char* path) {
  if (!path) return path;
  const char* start = path + volume_prefix_len(path);
  const char* slash = std::strrchr(start, '/');
  return slash ? slash + 1 : start;
}

const char* path_part(const char* path) {
  if (!path) return path;
  const char* start = path + volume_prefix_len(path);
  const char* body = start;
  while (*body == '/') ++body;  // the root's slashes are part of the path
  const char* slash = std::strrchr(body, '/');
  return slash ? slash : body;
}

bool add_part(char* dir, const char* name, size_t size) {
  if (!dir || !name || size == 0) return false;
  const size_t dlen = strnlen(dir, size);
  if (dlen >= size) return false;  // not even the current path fits its buffer
  const size_t nlen = std::strlen(name);
  if (nlen == 0) return true;
  if (name[0] == '/' || volume_prefix_len(name) > 0 || dlen == 0) {
    if (nlen + 1 > size) return false;
    std::memcpy(dir, name, nlen + 1);
    return true;
  }
  const char last = dir[dlen - 1];
  const bool need_slash = last != '/' && !(last == ':' && volume_prefix_len(dir) == dlen);
  const size_t total = dlen + (need_slash ? 1 : 0) + nlen;
  if (total + 1 > size) return false;
  size_t at = dlen;
  if (need_slash) dir[at++] = '/';
  std::memcpy(dir + at, name, nlen + 1);
  return true;
}

}  // namespace dos
