#pragma once

namespace Camera {

// Gives the toolkit's image picker this machine's camera: the capture device when there is one, else the
// camera source start-up handed over (`VideoSource::setCameraSource`: a still or a movie) or the generated
// scene, so a picture can be taken on any machine. The picker's camera is unavailable only when that source is
// "none" or names a file that cannot be read. Start-up calls it once, on the main thread.
void installImagePickerCamera();

} // namespace Camera
