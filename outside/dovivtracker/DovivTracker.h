// DovivTracker: finds and follows one face in RGB24 frames. The library keeps one face
// tracker of its own; every call takes its internal lock, so the calls may come from
// several threads (a streaming thread and a re-acquisition worker).
//
// Order of use: Initialize, Start, then any number of TrackFace, GetTransformation and
// GetFocalLength, then Stop and Destroy. Calls out of that order are harmless: TrackFace
// before Start answers FALSE, GetTransformation without a face fills a record without
// kFaceValid, Stop and Destroy may be repeated.
//
// Frames are top-down RGB24 (blue, green, red), rows `stride` bytes apart. The library
// keeps no pointer to a frame after TrackFace returns.
#pragma once

#include "jovixserv/engine/records/ImageDescriptor.h"
#include "outside/dovivtracker/DovivTransformation.h"
#include "platform/kernel/WinTypes.h"

#if defined(DOVIVTRACKER_BUILD)
#define DOVIVTRACKER_API __attribute__((visibility("default")))
#else
#define DOVIVTRACKER_API
#endif

extern "C" {

// Loads the face detector. FALSE with the last error set (ERROR_FILE_NOT_FOUND when the
// cascade file is missing).
DOVIVTRACKER_API BOOL doviv_InitializeFaceTracker();
// Starts tracking with no face known. FALSE (ERROR_INVALID_FUNCTION) before Initialize.
DOVIVTRACKER_API BOOL doviv_StartFaceTracking();
// Tracks one frame: TRUE when the face is in it. With a face known from the last frame
// the face is followed by its picture near where it was, and the cascade searches only its
// neighbourhood every few frames or when the picture no longer matches well, which is far
// cheaper than a full detection; when it is not there the face is dropped and the next
// call searches the whole frame. OpenCV runs on the calling thread only (the library sets
// OpenCV's thread count to 1 for the process when it loads the detector).
DOVIVTRACKER_API BOOL doviv_TrackFace(const ImageDescriptor* frame);
// Fills 128 bytes (a DovivTransformation) with the smoothed face. TRUE when a face is known.
DOVIVTRACKER_API BOOL doviv_GetTransformation(void* transformation);
// The focal lengths in pixels for the last frame's size (a 60 degree wide view); 0 before any frame.
DOVIVTRACKER_API BOOL doviv_GetFocalLength(float* focalX, float* focalY);
// Ends tracking; the detector stays loaded.
DOVIVTRACKER_API BOOL doviv_StopFaceTracking();
// Releases the detector.
DOVIVTRACKER_API BOOL doviv_DestroyFaceTracker();

// Where the cascade files are read from; the default is Debian's opencv-data folder.
// For tests and installations that keep them elsewhere. NULL restores the default.
DOVIVTRACKER_API void doviv_SetCascadeFolder(const char* folder);

}  // extern "C"
