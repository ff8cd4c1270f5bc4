import { T } from '../texts.js';

export function DropOverlay() {
  return (
    <div className="drop-overlay" data-overlay="drop">
      <span>{T.drop.overlay}</span>
    </div>
  );
}

export function Toast({ text }) {
  return (
    <div className="toast" role="status">
      {text}
    </div>
  );
}
