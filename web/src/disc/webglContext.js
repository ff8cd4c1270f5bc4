// The WebGL context of the 3D disc, asked for apart from the 3D library, so
// that a web view without WebGL is found (without an exception) before that
// library is fetched.

// The attributes the context is made with; the disc's renderer is given them
// too.
export const CONTEXT_ATTRIBUTES = { alpha: true, antialias: true, depth: true, stencil: false, premultipliedAlpha: true };

// A WebGL 2 context on `canvas`, or null when the web view has none.
export function webglContext(canvas) {
  try {
    return canvas.getContext('webgl2', CONTEXT_ATTRIBUTES) ?? null;
  } catch {
    return null;
  }
}
