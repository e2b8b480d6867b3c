// The window's three messages for a drop it does not show. vorlin-dump's JSON
// keeps the same words in a refused record's "error", so they live here once.
#pragma once

// More than one file was dropped.
inline constexpr char kManyFilesMessage[] = "不接受多个文件!";
// The file gave no view: missing, unreadable, no regular file, empty, or not mappable.
inline constexpr char kMapFailedMessage[] = "映射文件失败";
// The bytes are no PE image: no "MZ", or no PE signature at e_lfanew.
inline constexpr char kNotPeMessage[] = "你拖入了非标准PE文件";
