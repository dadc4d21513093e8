#pragma once
// How the recognition core reports a programming error: the way OpenCV's own
// functions do, through cv::error, so one handler catches both.

// Raises a cv::Exception with the code, message and function name, the file
// name "OpenCV" and the given line.
[[noreturn]] void cs_raise_error(int code, const char* message, const char* function, int line);
