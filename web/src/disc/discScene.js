// The 3D disc's scene: a lit cylinder carrying the painted label on both
// faces, tilted in a group, drawn through a soft bloom.
import {
  AmbientLight,
  CanvasTexture,
  Color,
  CylinderGeometry,
  DirectionalLight,
  Group,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  PointLight,
  Scene,
  SRGBColorSpace,
  Vector2,
  WebGLRenderer,
} from 'three';
import { EffectComposer } from 'three/examples/jsm/postprocessing/EffectComposer.js';
import { RenderPass } from 'three/examples/jsm/postprocessing/RenderPass.js';
import { ShaderPass } from 'three/examples/jsm/postprocessing/ShaderPass.js';
import { UnrealBloomPass } from 'three/examples/jsm/postprocessing/UnrealBloomPass.js';
import { camelotColor } from './camelot.js';
import { REST_TILT } from './discMotion.js';
import { CONTEXT_ATTRIBUTES } from './webglContext.js';

// The chain's last step, in place of the library's output pass: the sRGB
// conversion of a picture with a transparent background.  The bloom adds
// its glow with the glow's strength as alpha, so the colour is divided by
// that alpha before the conversion and multiplied after it (converting the
// premultiplied colour would brighten a faint glow many times over).  The
// bloom's widest blur reaches every corner of the square, so the glow, not
// the disc, fades out over the outer fifth towards the square's edges.
const DISC_OUTPUT_SHADER = {
  uniforms: { tDiffuse: { value: null } },
  vertexShader: `
    varying vec2 vUv;
    void main() {
      vUv = uv;
      gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    }`,
  fragmentShader: `
    uniform sampler2D tDiffuse;
    varying vec2 vUv;
    vec3 toSrgb(vec3 c) {
      return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
    }
    void main() {
      vec4 texel = texture2D(tDiffuse, vUv);
      float alpha = clamp(texel.a, 0.0, 1.0);
      vec3 colour = alpha > 0.0 ? clamp(texel.rgb / max(texel.a, alpha), 0.0, 1.0) : vec3(0.0);
      vec2 offCentre = abs(vUv - 0.5) * 2.0;
      float edge = 1.0 - smoothstep(0.8, 1.0, max(offCentre.x, offCentre.y));
      alpha = alpha >= 0.999 ? 1.0 : alpha * edge;
      gl_FragColor = vec4(toSrgb(colour) * alpha, alpha);
    }`,
};

// The label face is the cylinder's lower cap once it is turned towards the
// camera; this start angle about its axis shows the label upright.
export const UPRIGHT_SPIN = Math.PI / 2;

function lights(colorB) {
  const ambient = new AmbientLight(0xffffff, 0.75);
  const key = new DirectionalLight(0xffffff, 1.1);
  key.position.set(-3, 5, 4);
  const point = (color, intensity, range, x, y, z) => {
    const light = new PointLight(color, intensity, range, 2);
    light.position.set(x, y, z);
    return light;
  };
  return [
    ambient,
    key,
    point('#b026ff', 22, 18, -3.5, 1.5, 3),
    point('#00ffd1', 18, 18, 3.5, -1, 3),
    point(colorB, 14, 16, 0, 3.5, 2.5),
  ];
}

// Render pass, bloom and the sRGB output (which the composer's linear
// buffers leave out), or null when the chain cannot be made: the scene is
// then drawn directly.
function effectChain(renderer, scene, camera, size) {
  let composer = null;
  try {
    composer = new EffectComposer(renderer);
    composer.setSize(size, size);
    composer.addPass(new RenderPass(scene, camera));
    composer.addPass(new UnrealBloomPass(new Vector2(size, size), 0.34, 0.5, 0.62));
    composer.addPass(new ShaderPass(DISC_OUTPUT_SHADER));
    return composer;
  } catch {
    releaseChain(composer);
    return null;
  }
}

function releaseChain(composer) {
  if (!composer) return;
  for (const pass of composer.passes ?? []) pass.dispose?.();
  composer.dispose?.();
}

// Builds the disc for `dna` on `canvas` (with its WebGL `context`) at
// `size` × `size` CSS pixels, using the painted `label` canvas.  Answers
// {spinner, tilt, render, dispose}: `spinner.rotation.y` is the spin,
// `tilt.rotation` the group's tilts; `dispose` releases the geometry,
// materials, texture, effect chain and renderer.
export function createDiscScene({ canvas, context, label, dna, size }) {
  const renderer = new WebGLRenderer({ canvas, context, ...CONTEXT_ATTRIBUTES });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  // The canvas's shown size is left to the page's style sheet.
  renderer.setSize(size, size, false);
  renderer.outputColorSpace = SRGBColorSpace;
  renderer.setClearColor(0x000000, 0);

  const scene = new Scene();
  // At 6.2 units a 34° view is only 3.79 units across, narrower than the
  // disc's diameter of 4, and cut the disc at the square's sides; at 7.4 the
  // whole disc stays in view even leaning fully to the pointer.
  const camera = new PerspectiveCamera(34, 1, 0.1, 100);
  camera.position.set(0, 0, 7.4);
  camera.lookAt(0, 0, 0);

  const texture = new CanvasTexture(label);
  texture.colorSpace = SRGBColorSpace;
  texture.anisotropy = renderer.capabilities.getMaxAnisotropy();

  const colorA = new Color(camelotColor(dna.camelotA));
  const face = new MeshStandardMaterial({
    map: texture,
    emissiveMap: texture,
    emissive: new Color(0xffffff),
    emissiveIntensity: 0.3,
    metalness: 0.42,
    roughness: 0.46,
  });
  const rim = new MeshStandardMaterial({
    color: colorA,
    emissive: colorA,
    emissiveIntensity: 0.9,
    metalness: 0.8,
    roughness: 0.35,
  });
  const geometry = new CylinderGeometry(2, 2, 0.08, 96, 1, false);
  // A cylinder's material groups are its side, its top and its bottom.
  const spinner = new Mesh(geometry, [rim, face, face]);
  // Euler order XYZ applies the spin about the cylinder's own axis first,
  // then the quarter turn that shows a face to the camera.
  spinner.rotation.x = -Math.PI / 2;
  spinner.rotation.y = UPRIGHT_SPIN;

  const tilt = new Group();
  tilt.rotation.x = REST_TILT;
  tilt.add(spinner);
  scene.add(tilt);
  for (const light of lights(camelotColor(dna.camelotB))) scene.add(light);

  const composer = effectChain(renderer, scene, camera, size);

  return {
    spinner,
    tilt,
    render() {
      if (composer) composer.render();
      else renderer.render(scene, camera);
    },
    dispose() {
      releaseChain(composer);
      geometry.dispose();
      face.dispose();
      rim.dispose();
      texture.dispose();
      renderer.dispose();
      // Web views allow only a few live WebGL contexts; give this one back now
      // rather than when the canvas is collected.
      renderer.forceContextLoss();
    },
  };
}
