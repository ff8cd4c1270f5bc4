// Modal layers keep keyboard focus inside while they are open: what lies
// behind is inert, Tab and Shift+Tab go round the layer's controls, focus
// that lands behind it is taken back, Escape closes the newest, and focus
// returns where it was when the layer closes.
import { act, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { useFocusTrap } from '../../web/src/ui/useFocusTrap.js';
import { WelcomeCard } from '../../web/src/ui/WelcomeCard.jsx';
import { mount, unmount } from './support/mount.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let container;

async function render(element) {
  container = await mount(element);
}

afterEach(unmount);

function tab(shiftKey = false) {
  const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true });
  document.activeElement.dispatchEvent(event);
  return event.defaultPrevented;
}

// A page behind a layer, with a control of its own and a switch for the layer.
function Page({ layers }) {
  const [shown, setShown] = useState(layers);
  return (
    <div>
      <button type="button" id="behind" onClick={() => setShown(shown + 1)}>
        behind
      </button>
      <button type="button" id="hide" onClick={() => setShown(shown - 1)}>
        hide
      </button>
      {shown >= 1 && <WelcomeCard onStart={() => setShown(0)} onLater={() => setShown(0)} />}
      {shown >= 2 && <Second onEscape={() => setShown(1)} />}
    </div>
  );
}

function Second({ onEscape }) {
  const trap = useFocusTrap(onEscape);
  return (
    <div ref={trap} id="second">
      <input id="only" />
    </div>
  );
}

const cardButtons = () => [...container.querySelectorAll('.welcome-card button')];
const escape = () =>
  act(async () => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
const inert = (selector) => container.querySelector(selector).closest('[inert]') !== null;

describe('a modal layer', () => {
  it('takes focus when it opens and Tab goes round its own controls', async () => {
    await render(<Page layers={1} />);
    const [first, last] = cardButtons();
    expect(document.activeElement).toBe(first);
    expect(tab()).toBe(false);
    last.focus();
    expect(tab()).toBe(true);
    expect(document.activeElement).toBe(first);
    expect(tab(true)).toBe(true);
    expect(document.activeElement).toBe(last);
  });

  it('takes back focus that lands behind it', async () => {
    await render(<Page layers={1} />);
    container.querySelector('#behind').focus();
    expect(document.activeElement).toBe(cardButtons()[0]);
  });

  it('gives focus back where it was when it closes', async () => {
    await render(<Page layers={0} />);
    const behind = container.querySelector('#behind');
    behind.focus();
    await act(async () => behind.click());
    expect(document.activeElement).toBe(cardButtons()[0]);
    await act(async () => cardButtons()[1].click());
    expect(container.querySelector('.welcome-card')).toBeNull();
    expect(document.activeElement).toBe(behind);
  });

  it('leaves what lies behind it inert while it is open', async () => {
    await render(<Page layers={1} />);
    expect([inert('#behind'), inert('#hide'), inert('.welcome-card')]).toEqual([true, true, false]);
    await act(async () => cardButtons()[1].click());
    expect([inert('#behind'), inert('#hide')]).toEqual([false, false]);
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
  });

  it('Escape closes the newest layer only; the one below is usable again', async () => {
    await render(<Page layers={2} />);
    expect([inert('.welcome-card'), inert('#second')]).toEqual([true, false]);
    await escape();
    expect(container.querySelector('#second')).toBeNull();
    expect(container.querySelector('.welcome-card')).not.toBeNull();
    expect(inert('.welcome-card')).toBe(false);
    expect(inert('#behind')).toBe(true);
    // The welcome card's Escape is "I’ll look around first".
    await escape();
    expect(container.querySelector('.welcome-card')).toBeNull();
  });

  it('leaves focus to the newest of two open layers', async () => {
    await render(<Page layers={2} />);
    const only = container.querySelector('#only');
    expect(document.activeElement).toBe(only);
    cardButtons()[0].focus();
    expect(document.activeElement).toBe(only);
    expect(tab()).toBe(true);
    expect(document.activeElement).toBe(only);
  });
});
