import { AlertOctagon } from "lucide-react";
import { Component, type ReactNode } from "react";
import "./ErrorBoundary.css";

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="error-boundary centered" role="alert">
        <AlertOctagon size={40} className="error-boundary-icon" />
        <h2>Something went wrong</h2>
        <p>The application encountered an unexpected error</p>
        <div className="error-boundary-details">
          <strong>Error Message:</strong>
          <pre>{error.message}</pre>
          {error.stack && (
            <details>
              <summary>Stack Trace</summary>
              <pre>{error.stack}</pre>
            </details>
          )}
        </div>
        <div className="modal-actions">
          <button className="btn btn-secondary" onClick={() => this.setState({ error: null })}>
            Try Again
          </button>
          <button className="btn btn-primary" onClick={() => window.location.reload()}>
            Reload Application
          </button>
        </div>
      </div>
    );
  }
}
