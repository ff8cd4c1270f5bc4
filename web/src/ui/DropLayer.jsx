import { T } from '../texts.js';
import './DropLayer.css';

export function DropOverlay() {
  return (
    <div className="drop-overlay" data-overlay="drop">
      <span>{T.drop.overlay}</span>
    </div>
  );
}

// One line per message; several only while failures overlap.
export function Toast({ lines }) {
  return (
    <div className="toast" role="status">
      {lines.length === 1
        ? lines[0]
        : lines.map((line, i) => (
            <div key={i} className="toast-line">
              {line}
            </div>
          ))}
    </div>
  );
}
