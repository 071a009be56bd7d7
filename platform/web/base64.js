// The wasm's bytes from the base64 text that tarnvox.js carries them in
// (--post-js of scripts/web.sh). Emscripten's own decoder turns the text
// into a string and copies it character by character, which took 1.6-2.5 ms
// of the start's one task; the browser's own decoder (Uint8Array.fromBase64,
// where it has one) takes a small part of that. This declaration comes after
// the runtime's in the same script, so it is the one called.
// eslint-disable-next-line no-unused-vars
function intArrayFromBase64(s) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(s);
  var decoded = atob(s);
  var bytes = new Uint8Array(decoded.length);
  for (var i = 0; i < decoded.length; ++i) bytes[i] = decoded.charCodeAt(i);
  return bytes;
}
