// One React root per test in a fresh container, and its removal.
import { act } from 'react';
import { createRoot } from 'react-dom/client';

let mounted = null;

// Renders `element` and waits for its first effects; answers the container.
export async function mount(element) {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  mounted = { container, root };
  await act(async () => root.render(element));
  return container;
}

// Unmounts what mount rendered, if it is still there.
export async function unmount() {
  if (!mounted) return;
  const { container, root } = mounted;
  mounted = null;
  await act(async () => root.unmount());
  container.remove();
}
